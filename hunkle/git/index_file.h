// One entry of git's index file, read from the file's bytes without starting
// git.
//
// `hunkle add` needs the blob id that the index holds for one path before it
// writes, and git's cheapest way to tell it (`git ls-files -s`) is a whole
// process, as costly as the write itself. The index format is git's own and
// documented (gitformat-index(5)); this reader knows versions 2, 3 and 4 and
// answers `unknown` for anything it cannot read for certain: another version,
// a truncated file, a split index (its entries live in a second file) or a
// sparse one (a path may hide in a directory entry), an extension that must
// be understood. Callers then ask git. The file's checksum is not verified:
// git replaces the index by renaming a whole new file over it, so a reader
// never meets a file cut short, and the one caller makes git check the blob
// id it read before anything is written.
// Nothing here writes the index; every write still goes through git.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace carve::hunkle {

struct indexFileEntry {
  enum class outcome { found, absent, unmerged, unknown } result = outcome::unknown;
  std::uint32_t mode = 0;  // e.g. 0100644
  std::string oid;         // lowercase hex
  bool intentToAdd = false, skipWorktree = false, assumeValid = false;
};

// The stage-0 entry of `path` (a repository path) in the index file
// `bytes`, whose object ids are `idBytes` long (20 for SHA-1, 32 for
// SHA-256). `unmerged` when the path has higher stages instead.
indexFileEntry readIndexEntry(std::string_view bytes, std::string_view path, std::size_t idBytes);

}  // namespace carve::hunkle
