// Running `hunkle add` inside the test process, so a test can see which way
// each add took, and letting the file system's clock move on before a
// preview, so that every file it lists gets a stamp.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "hunkle/add.h"
#include "hunkle_harness.h"

namespace carve::hunkle {

inline void PrintTo(addWay way, std::ostream* os) {
  *os << (way == addWay::oneProcess ? "oneProcess" : "wholeFile");
}

}  // namespace carve::hunkle

namespace carve::hunkletest {

// Waits until the clock of the file system under `repo` has passed the last
// change of every file in its work tree, so that the next preview finds none
// of them racily clean. That takes one tick of the clock (a few
// milliseconds); after two seconds it gives up with ADD_FAILURE.
void settleClock(const testRepo& repo);

// How an add run in this process ended: the way it took, or its error text.
struct inProcessAdd {
  std::optional<hunkle::addWay> way;
  std::string error;
  bool ok() const { return way.has_value(); }
};

// `hunkle ARGS` for ARGS = {"add", FILE, "--lines" or "--anchor", VALUE},
// run through hunkle's own staging code at the top of `repo` with the
// repository's environment (testRepo::setEnv) in place. `wholeFileOnly`
// keeps the index file out of hunkle's reach, which sends every add the
// whole-file way.
inProcessAdd addInProcess(const testRepo& repo, const std::vector<std::string>& args,
                          bool wholeFileOnly = false);

}  // namespace carve::hunkletest
