#include "git_shim_harness.h"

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

}  // namespace carve::hunkletest
