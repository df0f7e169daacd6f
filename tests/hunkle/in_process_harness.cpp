#include "in_process_harness.h"

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <thread>

#include "hunkle/git_repo.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace carve::hunkletest {
namespace {

long long nanoseconds(const struct timespec& t) {
  return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

// The latest modification or inode change of a file in the work tree.
long long lastChange(const fs::path& top) {
  long long last = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(top, ec); it != fs::end(it); it.increment(ec)) {
    if (it->path().filename() == ".git") {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    if (lstat(it->path().c_str(), &st) != 0) continue;
    last = std::max({last, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)});
  }
  return last;
}

// Variables set for as long as it lives, put back in the reverse order.
struct scopedVariables {
  std::vector<std::unique_ptr<testing::scopedEnv>> set;
  ~scopedVariables() {
    while (!set.empty()) set.pop_back();
  }
};

}  // namespace

void settleClock(const testRepo& repo) {
  const long long last = lastChange(repo.dir());
  // Beside hunkle's state, whose clock file the preview writes.
  const fs::path probe = repo.dir() / ".git" / "clock-probe";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (true) {
    testing::writeFile(probe, "");
    struct stat st {};
    const bool read = stat(probe.c_str(), &st) == 0;
    if (read && nanoseconds(st.st_mtim) > last) break;
    if (!read || std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the file system's clock did not pass the work tree's last change";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::error_code ec;
  fs::remove(probe, ec);
}

inProcessAdd addInProcess(const testRepo& repo, const std::vector<std::string>& args,
                          bool wholeFileOnly) {
  static const platform::processEnvironment environment;
  static platform::localFileSystem files;
  inProcessAdd out;
  if (args.size() != 4 || args[0] != "add" || (args[2] != "--lines" && args[2] != "--anchor")) {
    out.error = "not an add of the form hunkle add FILE --lines|--anchor VALUE";
    return out;
  }
  scopedVariables env;
  for (const auto& [name, value] : repo.env())
    env.set.push_back(std::make_unique<testing::scopedEnv>(name, value.c_str()));
  testing::scopedChdir here(repo.dir());
  auto opened = hunkle::gitRepo::open(environment, files);
  if (!opened) {
    out.error = opened.error().message();
    return out;
  }
  const hunkle::gitRepo git = wholeFileOnly ? hunkle::gitRepo::at(opened->top(), opened->prefix(),
                                                                  opened->stateDir(), files)
                                            : *opened;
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
