// Running `hunkle add` inside the test process, so a test can see which way
// each add took, and letting the file system's clock move on before a
// preview, so that every file it lists gets a stamp.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "hunkle/staging/add.h"
#include "hunkle_harness.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace carve::hunkle {

inline void PrintTo(addWay way, std::ostream* os) {
  *os << (way == addWay::oneProcess  ? "oneProcess"
          : way == addWay::rereading ? "rereading"
                                     : "byAnchor");
}

}  // namespace carve::hunkle

namespace carve::hunkletest {

// The process's own environment and file system, for opening the
// repository of the current directory in this process.
const platform::processEnvironment& environment();
platform::localFileSystem& localFiles();

// Lets the file system's clock pass the last change of the work tree
// (testing::settleClock), so the next preview finds no file racily clean.
inline void settleClock(const testRepo& repo) {
  testing::settleClock(repo.dir());
}

// How an add run in this process ended: the way it took, or its error text.
struct inProcessAdd {
  std::optional<hunkle::addWay> way;
  std::string error;
  bool ok() const { return way.has_value(); }
};

// `hunkle ARGS` for ARGS = {"add", FILE, "--lines" or "--anchor", VALUE},
// run through hunkle's own staging code at the top of `repo` with the
// repository's environment (testRepo::setEnv) in place. `rereadingOnly`
// keeps the index file out of hunkle's reach, which sends every add the
// rereading way.
inProcessAdd addInProcess(const testRepo& repo, const std::vector<std::string>& args,
                          bool rereadingOnly = false);

}  // namespace carve::hunkletest
