// Files and directories, abstract so that the units that keep state on disk
// (hunkle's records, kept diffs and kept preview, and its search for the
// repository) can be tested with a fake, as the process runner and the
// environment are.
//
// `localFileSystem` is the real one. A file replaced through it is never
// seen half written: the new bytes go to a temporary file beside it, are
// flushed and renamed over it, so a reader finds the old file or the new one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace carve::platform {

// What `fileSystem::info` tells of one path.
struct fileInfo {
  enum class kind { regular, directory, symlink, other } type = kind::other;
  std::uint64_t device = 0;  // the file system it lies on
  std::uint32_t owner = 0;   // the owning user's id
  std::uint64_t size = 0;
  bool ownerExecutable = false;  // the owner's execute bit
};

class fileSystem {
 public:
  virtual ~fileSystem() = default;

  // The whole content of `path`; nullopt when it cannot be read (missing,
  // a directory, no permission).
  virtual std::optional<std::string> readFile(const std::string& path) const = 0;

  // At most `size` bytes of `path` from byte `offset` on (fewer at its end);
  // nullopt when it cannot be read.
  virtual std::optional<std::string> readPart(const std::string& path, std::uint64_t offset,
                                              std::size_t size) const = 0;

  // Replaces the content of `path` by `bytes` as a whole, making the
  // directories above it first. Fails with "cannot write PATH: REASON"; the
  // file then keeps its old content and no temporary file is left.
  virtual status replaceFile(const std::string& path, std::string_view bytes) = 0;

  // Removes `path` and everything below it; a missing path is no error.
  virtual void removeAll(const std::string& path) = 0;

  // What `path` is, following a final symbolic link or not; nullopt when it
  // does not exist or cannot be examined.
  virtual std::optional<fileInfo> info(const std::string& path, bool followLinks) const = 0;

  // The absolute current directory; empty when it cannot be found.
  virtual std::string currentDirectory() const = 0;

  // The user id this process acts as (its effective user).
  virtual std::uint32_t currentUser() const = 0;
};

// The file system of this process.
class localFileSystem final : public fileSystem {
 public:
  std::optional<std::string> readFile(const std::string& path) const override;
  std::optional<std::string> readPart(const std::string& path, std::uint64_t offset,
                                      std::size_t size) const override;
  status replaceFile(const std::string& path, std::string_view bytes) override;
  void removeAll(const std::string& path) override;
  std::optional<fileInfo> info(const std::string& path, bool followLinks) const override;
  std::string currentDirectory() const override;
  std::uint32_t currentUser() const override;
};

// The system's description of `err` (an errno value), e.g. "No such file
// or directory"; "error N" for a value it does not know.
std::string errnoText(int err);

}  // namespace carve::platform
