// Files and directories, abstract so that the units that keep state on disk
// (hunkle's records, kept diffs and kept preview, and its search for the
// repository) can be tested with a fake, as the process runner and the
// environment are.
//
// `localFileSystem` is the real one. A file replaced through it is never
// seen half written: the new bytes go to a temporary file beside it
// ("NAME.tmpDIGITS"), which is then renamed over it, so a reader finds the
// old file or the new one, also when the writer dies half way (its temporary
// file is left behind; `removeTemporaryFiles` clears it away). Nothing is
// forced to stable storage (no fsync): after a crash of the machine itself a
// file replaced just before may hold its old content, or none. The state
// kept through this interface is a help that its readers check (checksums,
// blob hashes) and that a new `hunkle preview` rebuilds, so the cost of a
// flush on every write (milliseconds, each staged change) buys nothing.
#pragma once

#include <cstdint>
#include <memory>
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
  // What tells one version of a file from the next, as git's index keeps it
  // for each entry: the inode and the times of the last change of content
  // (mtime) and of the inode (ctime), in nanoseconds.
  std::uint64_t inode = 0;
  std::int64_t modifiedNs = 0, changedNs = 0;
};

// An open file, read in parts without being opened again.
class fileReader {
 public:
  virtual ~fileReader() = default;
  // At most `size` bytes from byte `offset` on (fewer at its end); nullopt
  // when reading fails.
  virtual std::optional<std::string> read(std::uint64_t offset, std::size_t size) const = 0;
};

// Whether `name` (a file name, no directory) is that of a temporary file of
// `fileSystem::replaceFile`: ".tmp" and digits at its end.
bool isTemporaryName(std::string_view name);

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

  // `path` opened for reading; nullptr when it cannot be opened.
  virtual std::unique_ptr<fileReader> openForReading(const std::string& path) const = 0;

  // Replaces the content of `path` by `bytes` as a whole, making the
  // directories above it first. Fails with "cannot write PATH: REASON"; the
  // file then keeps its old content and no temporary file is left.
  virtual status replaceFile(const std::string& path, std::string_view bytes) = 0;

  // Adds `bytes` at the end of `path` in one write, making the file and the
  // directories above it first. A reader may meet a last piece cut short
  // when the writer died half way, so what is appended must say where each
  // piece ends. Fails with "cannot write PATH: REASON".
  virtual status appendFile(const std::string& path, std::string_view bytes) = 0;

  // Removes `path` and everything below it; a missing path is no error.
  virtual void removeAll(const std::string& path) = 0;

  // Removes the temporary files that replacements in directory `dir` (not
  // below it) left when their writer died; failures are ignored. Only safe
  // while no replacement there is under way.
  virtual void removeTemporaryFiles(const std::string& dir) = 0;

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
  std::unique_ptr<fileReader> openForReading(const std::string& path) const override;
  status replaceFile(const std::string& path, std::string_view bytes) override;
  status appendFile(const std::string& path, std::string_view bytes) override;
  void removeAll(const std::string& path) override;
  void removeTemporaryFiles(const std::string& dir) override;
  std::optional<fileInfo> info(const std::string& path, bool followLinks) const override;
  std::string currentDirectory() const override;
  std::uint32_t currentUser() const override;
};

// A file system that hands every call to another one: the base of a test's
// file system that changes one answer and keeps the rest.
class forwardingFileSystem : public fileSystem {
 public:
  explicit forwardingFileSystem(fileSystem& inner) : inner_(inner) {}

  std::optional<std::string> readFile(const std::string& path) const override {
    return inner_.readFile(path);
  }
  std::optional<std::string> readPart(const std::string& path, std::uint64_t offset,
                                      std::size_t size) const override {
    return inner_.readPart(path, offset, size);
  }
  std::unique_ptr<fileReader> openForReading(const std::string& path) const override {
    return inner_.openForReading(path);
  }
  status replaceFile(const std::string& path, std::string_view bytes) override {
    return inner_.replaceFile(path, bytes);
  }
  status appendFile(const std::string& path, std::string_view bytes) override {
    return inner_.appendFile(path, bytes);
  }
  void removeAll(const std::string& path) override { inner_.removeAll(path); }
  void removeTemporaryFiles(const std::string& dir) override { inner_.removeTemporaryFiles(dir); }
  std::optional<fileInfo> info(const std::string& path, bool followLinks) const override {
    return inner_.info(path, followLinks);
  }
  std::string currentDirectory() const override { return inner_.currentDirectory(); }
  std::uint32_t currentUser() const override { return inner_.currentUser(); }

 private:
  fileSystem& inner_;
};

// The system's description of `err` (an errno value), e.g. "No such file
// or directory"; "error N" for a value it does not know.
std::string errnoText(int err);

// Writes all of `bytes` to the open file descriptor `fd`, again after an
// interrupted write; 0, or the errno of the write that failed.
int writeAll(int fd, std::string_view bytes);

}  // namespace carve::platform
