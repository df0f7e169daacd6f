/*
 * Carries out file access with POSIX calls and std::filesystem, reporting failed reads as nullopt
 * or nullptr and failed writes as a text built from errno. Both writing methods make the parent
 * directories, open a descriptor, pass the bytes to writeAll and check close too, keeping the
 * first error. Reads of a part share one pread loop, whether the file is opened for that part or
 * held open by a reader. The file system object has no fields; a descriptor outlives a call only
 * inside a localReader.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

namespace carve::platform {
std::string errnoText(int err) {
  const char* text = strerrordesc_np(err);
  return text != nullptr ? text : "error " + std::to_string(err);
}

namespace {

namespace fs = std::filesystem;

// Reads up to `size` bytes at `offset` of `fd`; nullopt on failure.
std::optional<std::string> readAt(int fd, std::uint64_t offset, std::size_t size) {
  // The full size is allocated before anything is read, and cut down to what arrived afterwards.
  std::string part(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    // pread may return fewer bytes than asked, so the loop goes on behind those it has; it leaves
    // the descriptor's file position alone, so reads at different offsets do not disturb each
    // other.
    const ssize_t n = ::pread(fd, part.data() + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  part.resize(got);
  return part;
}

// Makes the directories `path` lies in; 0, or the error.
int makeParents(const std::string& path) {
  const fs::path target(path);
  // A bare name such as "a.txt" has no parent, and there is nothing to create.
  if (!target.has_parent_path()) return 0;
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  return ec.value();
}

// Owns the descriptor it is given and closes it on destruction.
class localReader final : public fileReader {
 public:
  explicit localReader(int fd) : fd_(fd) {}
  ~localReader() override { ::close(fd_); }
  std::optional<std::string> read(std::uint64_t offset, std::size_t size) const override {
    return readAt(fd_, offset, size);
  }

 private:
  int fd_;
};

}  // namespace

// The last ".tmp" must be followed by at least one digit and nothing else: "a.tmp42" matches,
// while "a.tmp" and "a.tmp4x" do not.
bool isTemporaryName(std::string_view name) {
  const std::size_t at = name.rfind(".tmp");
  if (at == std::string_view::npos || at + 4 == name.size()) return false;
  return name.find_first_not_of("0123456789", at + 4) == std::string_view::npos;
}

std::optional<std::string> localFileSystem::readFile(const std::string& path) const {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buffer[65536];
  while (true) {
    // Reading until 0 comes back needs no size in advance. A directory can be opened read-only,
    // but fails here and gives nullopt.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

std::optional<std::string> localFileSystem::readPart(const std::string& path, std::uint64_t offset,
                                                     std::size_t size) const {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> part = readAt(fd, offset, size);
  ::close(fd);
  return part;
}

std::unique_ptr<fileReader> localFileSystem::openForReading(const std::string& path) const {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<localReader>(fd);
}

status localFileSystem::replaceFile(const std::string& path, std::string_view bytes) {
  auto failed = [&](int err) { return fail("cannot write " + path + ": " + errnoText(err)); };
  if (const int err = makeParents(path); err != 0) return failed(err);
  const std::string temp = path + ".tmp" + std::to_string(std::random_device{}());
  // With O_EXCL a name already taken fails with EEXIST instead of sharing another writer's file;
  // this return comes before the unlink below, so that file is left in place.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return failed(errno);
  int err = writeAll(fd, bytes);
  // close can report a write error that write did not, so it is checked before the rename puts the
  // new file in place.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return failed(err);
  }
  return {};
}

status localFileSystem::appendFile(const std::string& path, std::string_view bytes) {
  auto failed = [&](int err) { return fail("cannot write " + path + ": " + errnoText(err)); };
  if (const int err = makeParents(path); err != 0) return failed(err);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return failed(errno);
  int err = writeAll(fd, bytes);
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) return failed(err);
  return {};
}

void localFileSystem::removeAll(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

void localFileSystem::removeTemporaryFiles(const std::string& dir) {
  std::error_code ec;
  // A successful increment clears ec, so a file that cannot be removed does not stop the walk;
  // failing to open or advance the directory does.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (isTemporaryName(it->path().filename().string()) && it->is_regular_file(ec))
      fs::remove(it->path(), ec);
}

std::optional<fileInfo> localFileSystem::info(const std::string& path, bool followLinks) const {
  struct stat st {};
  // The kind symlink can come only from lstat, since stat reports the link's target.
  if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
    return std::nullopt;
  fileInfo out;
  out.type = S_ISREG(st.st_mode)   ? fileInfo::kind::regular
             : S_ISDIR(st.st_mode) ? fileInfo::kind::directory
             : S_ISLNK(st.st_mode) ? fileInfo::kind::symlink
                                   : fileInfo::kind::other;
  out.device = static_cast<std::uint64_t>(st.st_dev);
  out.owner = static_cast<std::uint32_t>(st.st_uid);
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.ownerExecutable = (st.st_mode & S_IXUSR) != 0;
  out.inode = static_cast<std::uint64_t>(st.st_ino);
  // Seconds are widened to 64 bits before multiplying: 2 s and 5 ns give 2'000'000'005.
  out.modifiedNs = std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
  out.changedNs = std::int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec;
  return out;
}

std::string localFileSystem::currentDirectory() const {
  std::error_code ec;
  fs::path here = fs::current_path(ec);
  return ec ? std::string() : here.string();
}

std::uint32_t localFileSystem::currentUser() const {
  return static_cast<std::uint32_t>(::geteuid());
}

// A write may take only part: if 4 of 10 bytes go out, the next round starts at the fifth. Empty
// input returns 0 without a write.
int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace carve::platform
