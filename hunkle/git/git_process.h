// The real git behind hunkle's command seam: `gitProcess` starts one git
// process per command, immune to the user's configuration.
//
// Every command runs in one directory (the top of the work tree) with
// options pinned so that nothing in the user's configuration or environment
// changes what hunkle reads or writes: paths never quoted for non-ASCII,
// pathspecs literal, optional index writes off, the C locale, no
// GIT_DIFF_OPTS. Output is always captured, never inherited. Under LC_ALL=C
// git's standard error is never translated: the few places that read its
// text (a held index.lock here, a refused patch in index_plumbing.cpp, the
// "fatal: " label in git_commands.cpp, a line-ending warning in
// rereading.cpp) rely on that, and no other text is matched.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "hunkle/git/git_commands.h"
#include "platform/process.h"

namespace carve::hunkle {

// Runs `git ARGS` in `directory` (empty: the current directory) with the
// options above, on the index file `indexFile` when one is named. For the
// one run that has no top directory yet, finding the repository; everything
// else goes through a `gitProcess`.
platform::processResult runPinnedGit(const std::string& directory,
                                     const std::vector<std::string>& args,
                                     std::optional<std::string> input,
                                     const std::string& indexFile = "");

// The first line of a failed run's standard error, or how the process ended
// when it wrote none.
std::string firstComplaint(const platform::processResult& r);

class gitProcess final : public gitCommands {
 public:
  // git in `top`, where `runLocked` waits up to `lockPatience` for an
  // index.lock another process holds.
  gitProcess(std::string top, std::chrono::milliseconds lockPatience)
      : top_(std::move(top)), lockPatience_(lockPatience) {}

  result<std::string> run(const std::vector<std::string>& args,
                          std::optional<std::string> input = std::nullopt,
                          std::string* warnings = nullptr) const override;
  result<std::string> runLocked(const std::vector<std::string>& args,
                                std::optional<std::string> input = std::nullopt) const override;
  result<std::string> runOnIndex(const std::string& indexFile, const std::vector<std::string>& args,
                                 std::optional<std::string> input = std::nullopt) const override;
  // Each call starts a process of its own and shares nothing with another.
  bool concurrent() const override { return true; }

 private:
  std::string top_;
  std::chrono::milliseconds lockPatience_;
};

}  // namespace carve::hunkle
