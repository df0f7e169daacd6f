// A listing of many paths split over several git processes run at once.
//
// git lists a diff in one process, on one core, and on a tree of thousands
// of changed files that one process is most of a preview's time. The paths
// a listing can report (the index entries and HEAD's entries under the
// scope) are split here into groups of whole directories and files, named
// by literal pathspecs, so that each path falls under exactly one group;
// each group is listed by a git process of its own, all at once, and the
// parsed listings are joined. A path's records and sections do not depend
// on the other paths listed with it (renames are off), so the joined
// listing holds what one listing of them all would, sorted by path.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "hunkle/git/diff_files.h"
#include "hunkle/git/git_commands.h"

namespace carve::hunkle {

// The one group of a listing of all of the directory `prefix`: the
// directory, or no pathspec at all at the top.
std::vector<std::string> wholeScope(std::string_view prefix);

// How many git processes a listing that can report `paths` paths is split
// over: one for fewer than 1,000, then one for each 500, up to the
// processors this process may use and at most 8.
std::size_t listingParts(std::size_t paths);

// At most `parts` groups of pathspecs that between them name each of
// `paths` (repository paths under the directory `prefix`: "" or ending in
// '/') exactly once. Each pathspec is a directory or a file under `prefix`,
// none under another; a directory is split into what it holds while its
// paths are more than a group's share, but never one that is also a path
// itself (a file in HEAD, a directory in the index). Empty when the paths
// do not make two groups.
std::vector<std::vector<std::string>> pathGroups(std::vector<std::string_view> paths,
                                                 std::string_view prefix, std::size_t parts);

// The groups a listing of the directory `prefix` that can report `paths`
// is made of: the directory alone (no pathspec at the top) unless `git`
// runs commands at once and listingParts gives more than one part.
std::vector<std::vector<std::string>> listingGroups(const gitCommands& git,
                                                    const std::vector<std::string_view>& paths,
                                                    std::string_view prefix);

// The listing `git ARGS -- GROUP...` of every group (`git ARGS` alone for an
// empty one), each group's process run at once with the others when `git`
// is concurrent, else one after another; `outputs` receives git's outputs, which the result points
// into. Fails with the first failing group's error, or "malformed diff-files output" when two
// groups list one path.
result<diffFilesOutput> listInParts(const gitCommands& git, const std::vector<std::string>& args,
                                    const std::vector<std::vector<std::string>>& groups,
                                    std::vector<std::string>& outputs);

}  // namespace carve::hunkle
