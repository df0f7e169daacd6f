// `hunkle preview --all --json`: every unstaged change under the current
// directory as one JSON array, listed as a run will carve it.
//
// One object per text hunk (git's hunks with three lines of context, hunks
// never merged), per mode change, per whole-file change (binary, symlink,
// submodule, type change, filtered, empty added or deleted file) and per
// untracked file the run offers (with its opening lines, new_files.h),
// ordered by path bytes and, within a file, the change left staged first,
// then the mode item, then hunks in file order. Each object is {"file",
// "anchor", "lines", "diff"}: `anchor` is the object's short name, `lines`
// the selection of all its changed rows ("NAME:1-K") for a hunk of two or
// more change blocks, where part of it can be taken on its own, and empty
// for every other object, which is staged whole by its name; `diff` the
// hunk as git prints it with its changed rows numbered 1, 2, ... ("-1 a",
// "+2 b"), the numbers a selection "NAME:1,2" uses. The first object of a
// file with several also carries a "note" on how to name them. What the
// names stand for is kept under the repository (kept_preview.h). A change
// of stat data alone is not listed.
//
// The listing never writes the index or HEAD. Staged work under the current
// directory that the run will take back (take_back.h) is listed against
// HEAD, as the run will have it once its first `add` took it back; its
// objects carry "was_staged": true. Each change left staged gets one more
// object, {"file", "anchor", "lines": "", "staged": true, "note", "diff"},
// its diff HEAD -> index; adding it stages nothing (it is staged already).
// Each path staged outside the current directory gets an object without a
// name: {"file": "../PATH", "anchor": "", "lines": "", "staged": true,
// "outside": true, "note", "diff"}. What the run begins with is kept for its
// first `add` (run_record.h).
// With nothing staged the listing comes from `git diff-files` (in parts at
// once for a large index, after one `git ls-files`), after one `git
// diff-index --cached` call for the staged work; with staged work, from
// `git diff-index` of HEAD against the work tree (in parts as well) and
// `git diff-files` of the paths listed from the index. Besides: `git
// config` and `git ls-files --others` for the untracked files, one `git
// check-attr` call for the changed text files and one for the untracked
// ones (when there are any), and a few more calls when something is staged.
#pragma once

#include <string>

#include "common/error.h"
#include "hunkle/git/git_repo.h"

namespace carve::hunkle {

struct previewOutput {
  std::string json;    // the JSON array, followed by a newline
  std::string notice;  // one line naming the staged changes left staged, or empty
};

// The listing, once the names and the run's start are kept. Fails with
// "unmerged paths present" when the index holds a conflict under the current
// directory, with "cannot keep the list of changes: REASON", or with the
// error of a git command. The index is never written.
result<previewOutput> previewAll(const gitRepo& git);

}  // namespace carve::hunkle
