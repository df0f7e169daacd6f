// Stamps that tell whether a worktree file is still the one a preview read,
// without reading it, the way git trusts the stat data in its index.
//
// A stamp is the file's device, inode, size and its content and inode change
// times (nanoseconds). Any write to the file changes its change time, so an
// equal stamp means the file was not written since. A write that lands while
// the preview reads the file could still leave the stamp it had before git
// read it: like git's "racily clean" entries, a file changed at or after the
// moment the preview began gets no stamp, and `add` then asks git for it.
// That moment is read off a file the preview writes first ("clock" in the
// state directory), so both times come from the same clock only when the file
// lies on the clock file's file system: a file on another device (a work tree
// apart from its repository directory, a mount inside the work tree) may
// carry times from another clock, gets no stamp, and is always staged the
// rereading way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/files.h"

namespace carve::hunkle {

// When a preview began, by the clock of the file system its state is on.
struct previewClock {
  std::int64_t startNs = 0;  // the clock file's modification time
  std::uint64_t device = 0;  // the clock file's device
};

// Writes the state directory's clock file and returns its time and device;
// nullopt when it cannot be written.
std::optional<previewClock> stampClock(platform::fileSystem& files, const std::string& stateDir);

// The stamp of a regular file `info` on the clock's device, last changed
// before the clock's time; "" for anything else.
std::string worktreeStamp(const std::optional<platform::fileInfo>& info, const previewClock& clock);

// The stamp of `info` as it is; "" when it is not a regular file.
std::string worktreeStamp(const std::optional<platform::fileInfo>& info);

}  // namespace carve::hunkle
