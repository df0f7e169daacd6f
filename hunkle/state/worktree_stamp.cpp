// Worktree stamps: a file's stat data, written and compared the way git
// trusts its index's (worktree_stamp.h).

#include "hunkle/state/worktree_stamp.h"

#include <charconv>
#include <filesystem>

namespace carve::hunkle {

// Takes a preview's start time from a file it has just written, then turns a file's stat data into
// a short text that can be compared for equality. Both forms of worktreeStamp end in the same
// text, so a stamp made against the clock can be compared with one made later without it.
std::optional<previewClock> stampClock(platform::fileSystem& files, const std::string& stateDir) {
  if (stateDir.empty()) return std::nullopt;
  const std::string clock = (std::filesystem::path(stateDir) / "clock").string();
  if (!files.replaceFile(clock, "")) return std::nullopt;
  const std::optional<platform::fileInfo> info = files.info(clock, false);
  if (!info) return std::nullopt;
  return previewClock{info->modifiedNs, info->device};
}

std::string worktreeStamp(const std::optional<platform::fileInfo>& info,
                          const previewClock& clock) {
  // A time equal to the clock's is refused too, as the order of the two is then unknown.
  if (!info || info->device != clock.device || info->modifiedNs >= clock.startNs ||
      info->changedNs >= clock.startNs)
    return "";
  return worktreeStamp(info);
}

std::string worktreeStamp(const std::optional<platform::fileInfo>& info) {
  if (!info || info->type != platform::fileInfo::kind::regular) return "";
  std::string stamp;
  for (const std::uint64_t n :
       {info->device, info->inode, info->size, static_cast<std::uint64_t>(info->modifiedNs),
        static_cast<std::uint64_t>(info->changedNs)}) {
    // A 64-bit number has at most 16 hex digits, so the conversion fits.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, n, 16).ptr;
    // Without the dot, 1 and 23 would read the same as 12 and 3.
    if (!stamp.empty()) stamp += '.';
    stamp.append(digits, end);
  }
  return stamp;
}

}  // namespace carve::hunkle
