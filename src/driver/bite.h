// The part of a large change set that one run carves: a bite.
//
// The model thinks before it answers and writes its answer at a few dozen
// tokens a second, and the exchange has a fixed 120 s deadline, so the
// length of the answer limits a run: every change the run sends costs the
// answer a change object and a share of a commit message. A run sends at
// most `budget` changes (preview objects and untracked files); a larger
// change set is carved over several runs, each saying what remains, the next
// going on from there (what one run commits is gone from the next one's
// changes).
//
// The bite cuts at file boundaries and prefers whole folders: the changes
// are taken folder by folder in path order, a folder whole when it fits,
// else its subfolders and files, and nothing of a file unless all of it
// fits (a single file larger than the budget is a bite of its own). Staged
// work is always inside the bite: the run takes all of it back or commits
// it, so it is taken first, however large.
//
// The default budget is derived in bite.cpp; `GIT_CARVE_MAX_CHANGES` sets
// another.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "platform/environment.h"
#include "preview/preview_decoding.h"

namespace carve {

// The changes one run sends when the environment does not say.
extern const std::size_t defaultChangeBudget;

// The budget: GIT_CARVE_MAX_CHANGES when set (a whole number from 1, decimal
// digits only, surrounding white space ignored), else defaultChangeBudget.
// Fails with "GIT_CARVE_MAX_CHANGES must be a whole number of changes from
// 1 up, not \"VALUE\"".
result<std::size_t> changeBudget(const platform::environment& env);

struct bite {
  std::vector<std::size_t> hunks;      // positions of the preview hunks taken, in order
  std::vector<std::size_t> untracked;  // positions of the untracked files taken, in order
  std::size_t total = 0;               // changes there are
  // The folders and files taken whole, in path order, at the highest level
  // at which each was taken whole ("src/net/", "README.md").
  std::vector<std::string> places;

  std::size_t taken() const { return hunks.size() + untracked.size(); }
};

// The bite of at most `budget` changes (more only for staged work or a file
// larger than the budget) out of `hunks` and `untracked`.
bite chooseBite(const std::vector<previewHunk>& hunks, const std::vector<std::string>& untracked,
                std::size_t budget);

// The line for a run whose exchange with the model ran out of time, having
// sent `sent` changes: the deadline, and what to try.
std::string deadlineHint(std::size_t sent);

// "carved 96 of 287 changes (src/net/, src/ui/); 191 remain: run git carve
// again", at most three places named, then "and N more".
std::string biteLine(const bite& b);

}  // namespace carve
