/*
 * Turns a four-word add command line into a direct call of the staging code, in this process
 * rather than a child. The repository's variables and directory are put in place first, because
 * opening the repository depends on both, and they are undone on every return. Failures come back
 * as error text, with no way set.
 */
#include "in_process_harness.h"

#include <memory>

#include "hunkle/git/git_repo.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace carve::hunkletest {
namespace {

// Variables set for as long as it lives, put back in the reverse order.
struct scopedVariables {
  std::vector<std::unique_ptr<testing::scopedEnv>> set;
  // Popping from the back matters when a name was set twice: the later guard restores the first
  // value, then the earlier one restores the original.
  ~scopedVariables() {
    while (!set.empty()) set.pop_back();
  }
};

}  // namespace

const platform::processEnvironment& environment() {
  static const platform::processEnvironment env;
  return env;
}

platform::localFileSystem& localFiles() {
  static platform::localFileSystem files;
  return files;
}

inProcessAdd addInProcess(const testRepo& repo, const std::vector<std::string>& args,
                          bool rereadingOnly) {
  inProcessAdd out;
  // The size is tested first, so the indexing here and below stays in range.
  if (args.size() != 4 || args[0] != "add" || (args[2] != "--lines" && args[2] != "--anchor")) {
    out.error = "not an add of the form hunkle add FILE --lines|--anchor VALUE";
    return out;
  }
  scopedVariables env;
  for (const auto& [name, value] : repo.env())
    env.set.push_back(std::make_unique<testing::scopedEnv>(name, value.c_str()));
  testing::scopedChdir here(repo.dir());
  auto opened = hunkle::gitRepo::open(environment(), localFiles());
  if (!opened) {
    out.error = opened.error().message();
    return out;
  }
  // Built from the opened repository's own parts, without handing over an index file.
  const hunkle::gitRepo git =
      rereadingOnly ? hunkle::gitRepo::at(opened->top(), opened->prefix(), opened->stateDir(),
                                          localFiles(), opened->commands())
                    : *opened;
  // The check above leaves only two options, so anything but --lines means --anchor.
  const hunkle::addRequest request{
      args[1],
      args[2] == "--lines" ? hunkle::addRequest::by::lines : hunkle::addRequest::by::anchor,
      args[3]};
  auto done = hunkle::stageChange(git, request);
  if (done)
    out.way = *done;
  else
    out.error = done.error().message();
  return out;
}

}  // namespace carve::hunkletest
