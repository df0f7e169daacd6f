/*
 * Tests where getAPIKey finds the key: first in DEEPSEEK_API_KEY, otherwise in the output of the
 * command in DEEPSEEK_API_KEY_CMD, run through `sh`. The table uses real processes to check
 * output, exit codes and signals. A fake runner then shows exactly what is run and when nothing
 * is, and the last test takes `sh` away.
 */
#include "driver/api_key.h"

#include <optional>
#include <string>

#include "support/fake_environment.h"
#include "support/fake_runner.h"
#include "support/test_support.h"

namespace carve {
namespace {

using testing::fakeCommandRunner;
using testing::fakeEnvironment;
using testing::scopedEnv;
using testing::scopedTempDir;

const std::string missingBoth = "missing API key: set DEEPSEEK_API_KEY or DEEPSEEK_API_KEY_CMD";
const std::string emptyOutput = "missing API key: DEEPSEEK_API_KEY_CMD returned empty output";
// Followed by the command's trimmed output or, if it printed nothing, by how it ended.
const std::string failedCommand = "failed to execute DEEPSEEK_API_KEY_CMD: ";

// Each case runs the command through real `sh`.
TEST(GetAPIKey, ResolvesTheKeyOrSaysWhyNot) {
  struct testCase {
    std::string name;
    // nullopt leaves the variable unset, while "" sets it to an empty value; both must count as no
    // key.
    std::optional<std::string> key, command;
    std::string expected;  // the key, or the error text when `fails`
    bool fails = false;
  };
  // `\\n` reaches printf as a backslash and an n, which printf itself turns into a line break. In
  // the last case `$$` is the shell's own process ID, so `sh` itself dies of the signal.
  const testCase cases[] = {
      {"key variable", "sk-123", std::nullopt, "sk-123"},
      {"key variable trimmed", " \tsk-123\n", std::nullopt, "sk-123"},
      {"key variable wins over a failing command", "sk-123", "exit 1", "sk-123"},
      {"blank key variable falls to the command", " \n", "echo sk-cmd", "sk-cmd"},
      {"command output loses its line break", std::nullopt, "printf 'sk-cmd\\n'", "sk-cmd"},
      {"two lines are kept whole", std::nullopt, "printf 'one\\ntwo\\n'", "one\ntwo"},
      {"shell pipes and quoting", std::nullopt, "echo 'a b' | tr a-z A-Z", "A B"},
      {"warning on stderr is part of the key", std::nullopt, "echo warn >&2; echo sk", "warn\nsk"},
      {"stdin is at its end at once", std::nullopt, "read line; echo \"got:$line\"", "got:"},
      {"command text trimmed", std::nullopt, "\n  echo sk  \t", "sk"},
      {"neither set", std::nullopt, std::nullopt, missingBoth, true},
      {"both blank", "  ", "\t\n", missingBoth, true},
      {"both empty", "", "", missingBoth, true},
      {"command prints only white space", std::nullopt, "printf ' \\n\\t'", emptyOutput, true},
      {"command prints nothing", std::nullopt, "true", emptyOutput, true},
      {"command fails with a message", std::nullopt, "echo '  no vault access ' >&2; exit 2",
       failedCommand + "no vault access", true},
      {"command fails silently", std::nullopt, "exit 3", failedCommand + "exit status 3", true},
      {"command killed", std::nullopt, "kill -KILL $$",
       failedCommand + "killed by signal 9 (Killed)", true},
  };
  platform::systemCommandRunner runner;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh environment for each case keeps out both the variables of earlier cases and a real
    // key set on the machine.
    fakeEnvironment env;
    if (c.key) env.set("DEEPSEEK_API_KEY", *c.key);
    if (c.command) env.set("DEEPSEEK_API_KEY_CMD", *c.command);
    const result<std::string> key = getAPIKey(env, runner);
    if (c.fails) {
      EXPECT_ERROR(key, c.expected);
      // The message already tells everything, so no underlying error is attached.
      EXPECT_EQ(key.error().cause(), nullptr);
    } else {
      ASSERT_OK(key);
      EXPECT_EQ(*key, c.expected);
    }
  }
}

TEST(GetAPIKey, RunsTheTrimmedCommandOnceThroughShOnlyWhenNeeded) {
  fakeCommandRunner runner;
  // The script matches only the trimmed command, although the variable below has white space
  // around it.
  runner.script("sh", {"-c", "pass show deepseek"}, testing::exitedWith(0, "sk-secret\n"));
  const result<std::string> key =
      getAPIKey(fakeEnvironment{{"DEEPSEEK_API_KEY_CMD", " pass show deepseek\n"}}, runner);
  ASSERT_OK(key);
  EXPECT_EQ(*key, "sk-secret");
  ASSERT_EQ(runner.calls().size(), 1u);
  EXPECT_EQ(runner.calls()[0].line(), "sh -c pass show deepseek");
  EXPECT_TRUE(runner.calls()[0].captureOutput);

  // Has no script because no command may run: a key that is set makes the command needless.
  fakeCommandRunner unused;
  ASSERT_OK(getAPIKey(
      fakeEnvironment{{"DEEPSEEK_API_KEY", "k"}, {"DEEPSEEK_API_KEY_CMD", "echo x"}}, unused));
  EXPECT_TRUE(unused.calls().empty());
}

TEST(GetAPIKey, ShellMissingFromPath) {
  scopedTempDir emptyBin;
  // Changes the PATH of the test process itself, where the real runner looks for `sh`; the fake
  // environment does not affect that search. Declared after the directory, it is destroyed before
  // it.
  scopedEnv path("PATH", emptyBin.path().c_str());
  platform::systemCommandRunner runner;
  EXPECT_ERROR(getAPIKey(fakeEnvironment{{"DEEPSEEK_API_KEY_CMD", "echo sk"}}, runner),
               failedCommand + "sh: executable file not found in PATH");
}

}  // namespace
}  // namespace carve
