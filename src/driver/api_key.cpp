/*
 * Tries the environment variable that holds the key first and starts a shell only when that one is
 * blank, so a key set directly costs no process.
 */
#include "driver/api_key.h"

#include "git/commands.h"
#include "text/utf8.h"

namespace carve {

namespace {

// The variable's value trimmed; empty when it is unset.
std::string trimmedVariable(const platform::environment& env, const char* name) {
  const std::optional<std::string> value = env.get(name);
  // Unset and blank both become empty, so callers need a single test.
  return value ? std::string(text::trim(*value)) : std::string();
}

}  // namespace

result<std::string> getAPIKey(const platform::environment& env, platform::commandRunner& runner) {
  std::string key = trimmedVariable(env, "DEEPSEEK_API_KEY");
  if (!key.empty()) return key;
  const std::string command = trimmedVariable(env, "DEEPSEEK_API_KEY_CMD");
  if (command.empty()) return fail("missing API key: set DEEPSEEK_API_KEY or DEEPSEEK_API_KEY_CMD");
  const platform::processResult r = runner.run("sh", {"-c", command}, true);
  if (!r.succeeded()) return fail("failed to execute DEEPSEEK_API_KEY_CMD: " + failureDetail(r));
  // Trimming drops the newline most commands end with: "abc\n" gives "abc".
  key = text::trim(r.output);
  if (key.empty()) return fail("missing API key: DEEPSEEK_API_KEY_CMD returned empty output");
  return key;
}

}  // namespace carve
