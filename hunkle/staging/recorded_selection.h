// A staging record (state/records.h) and the selection it stands for.
//
// The record keeps, per hunk, which changed rows an index blob holds; the
// stager works with selections over a file's diff (selection.h). These two
// turn one into the other, for the rereading way (rereading.h): the
// record of what it staged, and the selection a record names, checked
// against the staged text so that a record that no longer fits is never
// believed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hunkle/git/unified_diff.h"
#include "hunkle/staging/selection.h"
#include "hunkle/state/records.h"

namespace carve::hunkle {

// The selection over `d` that `r` names, given `hunks` (groupHunks(d, 3)):
// nullopt unless every recorded hunk is one of `hunks` with the same rows
// and the selection renders `current`.
std::optional<selection> recordedSelection(const stagingRecord& r, const fileDiff& d,
                                           const std::vector<diffHunk>& hunks,
                                           std::string_view current);

// The record of selection `s` over the diff whose hunks are `hunks`
// (groupHunks of it, their rows lines of that diff).
stagingRecord recordOf(std::string path, std::string base, const std::vector<diffHunk>& hunks,
                       const selection& s);

}  // namespace carve::hunkle
