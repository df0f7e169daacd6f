// A `git` first on PATH: a shell script that hands each run on to the real
// git and can act around it (log the run, rewrite a file while git lists
// it), so a test sees and steers every git process hunkle starts, through
// its command seam or not.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "support/test_support.h"

namespace carve::hunkletest {

// `text` quoted for the shell: 'text', any ' in it written '\''.
std::string shellQuoted(const std::string& text);

// The shim, first on PATH for as long as it lives. Its script is `body`
// after a line that sets `real` to the real git and `shim` to the shim's
// own directory (where a body may keep a log or the bytes it writes).
class scopedGitShim {
 public:
  explicit scopedGitShim(const std::string& body);
  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  testing::scopedTempDir dir_;
  std::optional<testing::scopedEnv> path_;
};

// A shim that counts the git processes started while it lives, and hands
// each on to the real git.
class countingGitShim {
 public:
  countingGitShim();
  // How many git processes have started so far.
  std::size_t runs() const;

 private:
  scopedGitShim shim_;
};

}  // namespace carve::hunkletest
