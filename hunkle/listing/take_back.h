// Staged work, and what a run will take back out of the index so that its
// changes can be listed and carved like any other.
//
// `preview` lists what differs between the index and the work tree, so a
// change that is staged (`git add` before a run, or a run stopped after
// staging) would not be listed. A run returns a staged entry under the
// current directory to HEAD's (a staged new file untracked again, a staged
// deletion an unstaged one) only when that loses nothing: when staging its
// work-tree path afresh, as `git add` would in this repository, gives back
// the very entry that is staged, the same mode and the same blob. git
// itself tells (its core.fileMode and core.symlinks, clean filters and
// end-of-line conversion): see findStagedWork. The repository's index and
// HEAD are only read. An unborn HEAD counts as an empty tree.
//
// Everything else stays staged and goes into the run's first commit: a mode
// or a type the work tree cannot hold, a version the work tree has moved on
// from, a staged deletion of a file still there (`git rm --cached`), a staged
// addition that `git add` would refuse (an ignored path), entries marked
// skip-worktree or assume-unchanged (git does not compare them with the work
// tree, sparse checkouts included), every submodule commit and the
// .gitmodules beside one, a name the model could not be shown as it is
// (white space at an end; a new file whose name is not UTF-8), and a new file
// in a repository that hides untracked files. Intent-to-add entries are no
// staged content and are left alone. Staged work outside the current
// directory is named, never touched. Unmerged paths make the call fail.
//
// Nothing is taken back here: the run's first `add` does that
// (staging/run_start.h, from what run_record.h keeps), once the model has
// answered.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "hunkle/git/diff_files.h"
#include "hunkle/git/git_repo.h"
#include "hunkle/state/run_record.h"

namespace carve::hunkle {

// A staged path left as it is, and why ("skip-worktree").
struct leftStagedPath {
  std::string path;  // repository path
  std::string why;
};

struct stagedWork {
  std::vector<stagedPath> paths;           // staged under the current directory, by path
  std::vector<leftStagedPath> leftStaged;  // the ones left staged, and why, by path
  std::vector<std::string> outside;        // staged paths outside the current directory
  std::string head;                        // HEAD's commit, or "" before the first commit
  std::string base;  // what staged work is compared with: HEAD or the empty tree
  // When anything is staged: the changes under the current directory as the
  // run will carve them, HEAD -> work tree through the index, as git lists
  // them (views into `headListingOutput`, git's output, in parts when it
  // was listed in parts); but the changes of `relisted`,
  // the paths that stay staged and intent-to-add entries, which are listed
  // from the index.
  std::shared_ptr<const std::vector<std::string>> headListingOutput;
  diffFilesOutput headListing;
  std::vector<std::string> relisted;
  // The staged new files taken back: untracked files once the run begins.
  std::vector<std::string> newFilesBack;
  // Whether the repository hides untracked files, when it had to be asked.
  std::optional<bool> untrackedHidden;
};

// What is staged, and which of it the run takes back: git's listing of the
// changes HEAD -> work tree, through the index (a file is read only when its
// stat data says it changed), gives for each path the mode and the blob
// `git add` would stage; for a staged new file, git must not ignore it and
// `git hash-object` gives its blob. Costs one git command when nothing is
// staged. Fails with "unmerged paths present" or a git command's error; the
// index and HEAD are never written.
result<stagedWork> findStagedWork(const gitRepo& git);

// The one-line notice for `left` (empty when nothing is left staged), e.g.
// "2 staged changes stay staged and go into the first commit: a.txt
// (skip-worktree), lib (a submodule)".
std::string leftStagedNotice(const std::vector<leftStagedPath>& left);

}  // namespace carve::hunkle
