/*
 * Puts a script named git ahead of the real one on PATH and counts runs by the lines that script
 * logs. The real git is looked up before PATH changes and its path written into the script, which
 * would otherwise find and start itself.
 */
#include "git_shim_harness.h"

#include <algorithm>
#include <cstdlib>

namespace carve::hunkletest {

std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

scopedGitShim::scopedGitShim(const std::string& body) {
  std::string real = testing::shell(dir(), "command -v git");
  while (!real.empty() && real.back() == '\n') real.pop_back();
  const std::filesystem::path script = dir() / "git";
  testing::writeFile(script, "#!/bin/sh\nreal=" + shellQuoted(real) +
                                 "\nshim=" + shellQuoted(dir().string()) + "\n" + body);
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  std::string onPath = dir().string();
  if (path != nullptr) onPath.append(":").append(path);
  path_.emplace("PATH", onPath.c_str());
}

countingGitShim::countingGitShim()
    : shim_("echo run >> \"$shim/git.log\"\nexec \"$real\" \"$@\"\n") {}

// Each run appends one line before handing over, so newlines equal runs; no log yet means 0.
std::size_t countingGitShim::runs() const {
  const std::filesystem::path log = shim_.dir() / "git.log";
  const std::string text = std::filesystem::exists(log) ? testing::readFile(log) : "";
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace carve::hunkletest
