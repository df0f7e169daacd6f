// What a run began with, and what it wrote since: the record that lets the
// first `add` of a run take staged work back, and `restore` put it back.
//
// A run is one preview and the adds of its names. The preview never writes
// the index. When something is staged, it works out from git's own listing
// what the run will take back out of the index (listing/take_back.h) and
// keeps that here as the run's start: the preview's names, HEAD's commit, the
// index as a tree, and each staged path's HEAD side and index side, marked
// as taken back or left staged. The first `add` of one of those names checks
// that HEAD and those entries are still what the preview saw, saves the
// index as a tree (index_log.h), keeps the start as the last run, and only then takes
// the work back; every `add` of the run then notes here the entry it left.
// `restore` reads the last run and puts back, path by path, what the run
// took back or staged and did not commit, as long as nothing else changed
// the entry since.
//
// Three files in hunkle's state: "run-start" (the preview's, until its run's
// first add), "last-run" (that start, kept by the first add) and
// "last-run.journal" (one piece per add, appended; a piece cut short by a
// writer that died is the journal's end). Each carries a checksum; a file
// that does not read is no record. Callers hold the state lock.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "hunkle/git/index_plumbing.h"
#include "platform/files.h"

namespace carve::hunkle {

// One staged path as the preview found it.
struct stagedPath {
  std::string path;                 // repository path
  std::optional<entrySide> head;    // HEAD's entry; none for a path HEAD lacks
  std::optional<entrySide> staged;  // the index's entry; none for a staged deletion
  bool takenBack = false;           // the run returns it to HEAD's entry; else it stays staged
};

struct runStart {
  std::size_t firstName = 0, names = 0;  // the names of the preview the run belongs to
  std::string head;               // HEAD's commit when the run began; "" before the first commit
  std::string savedTree;          // the index before the run as a tree; "" when not saved
  std::vector<stagedPath> paths;  // what was staged, by path; empty when nothing was

  // Whether `name` is one of this run's names.
  bool covers(std::size_t name) const { return name >= firstName && name - firstName < names; }
};

// Keeps `start` as the preview's, in place of any earlier one. Fails with
// "cannot keep the list of changes: REASON".
status keepRunStart(platform::fileSystem& files, const std::string& stateDir,
                    const runStart& start);

// The preview's start, when one is kept and reads.
std::optional<runStart> readRunStart(const platform::fileSystem& files,
                                     const std::string& stateDir);

// Drops the preview's start: its run has begun.
void dropRunStart(platform::fileSystem& files, const std::string& stateDir);

// Keeps `start` as the last run, with an empty journal. Fails with "cannot
// write PATH: REASON".
status keepLastRun(platform::fileSystem& files, const std::string& stateDir, const runStart& start);

// The last run, when one is kept and reads.
std::optional<runStart> readLastRun(const platform::fileSystem& files, const std::string& stateDir);

// The last run's record and journal as bytes, to put back with
// restoreLastRunText; nullopt when there is none.
std::optional<std::string> readLastRunText(const platform::fileSystem& files,
                                           const std::string& stateDir);
void restoreLastRunText(platform::fileSystem& files, const std::string& stateDir,
                        const std::optional<std::string>& text);

// Notes in the last run's journal that the run left `path` (a repository
// path) with `entry` (none: no entry). Fails with "cannot write PATH: REASON".
status noteEntryLeft(platform::fileSystem& files, const std::string& stateDir,
                     const std::string& path, const std::optional<entrySide>& entry);

// What the journal says the run left each path it wrote with, the last note
// of a path winning.
std::map<std::string, std::optional<entrySide>> readJournal(const platform::fileSystem& files,
                                                            const std::string& stateDir);

}  // namespace carve::hunkle
