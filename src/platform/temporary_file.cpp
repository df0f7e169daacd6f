/*
 * Creates a file, fills and closes it, and returns an object whose non-empty `path_` means that it
 * owns the file. Moving empties the source's path, so only one object unlinks the file.
 */
#include "platform/temporary_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace carve::platform {
namespace {

// The absolute temporary directory; /tmp when the system names none.
std::string temporaryDirectory() {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec || dir.empty()) dir = "/tmp";
  // Made absolute so that the name still works for a child running in another directory.
  std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
  return (ec ? dir : absolute).string();
}

}  // namespace

result<temporaryFile> temporaryFile::create(std::string_view prefix, std::string_view content) {
  const std::string dir = temporaryDirectory();
  std::string pattern = dir + "/" + std::string(prefix) + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  // mkostemp replaces the X's in place, so it needs a writable, null-terminated buffer.
  name.push_back('\0');
  // mkstemp makes the file with mode 0600 and O_EXCL, so nobody else has it open.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return fail("cannot write a temporary file in " + dir + ": " + errnoText(errno));
  // Takes ownership before writing, so that the error return below also removes the file.
  temporaryFile file(std::string(name.data()));
  int err = writeAll(fd, content);
  // Closing can report a late write error; it counts only when writing gave none, so the first
  // error is reported.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) return fail("cannot write a temporary file in " + dir + ": " + errnoText(err));
  return file;
}

temporaryFile::temporaryFile(temporaryFile&& other) noexcept
    : path_(std::exchange(other.path_, {})) {}

temporaryFile& temporaryFile::operator=(temporaryFile&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

temporaryFile::~temporaryFile() {
  remove();
}

void temporaryFile::remove() {
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

}  // namespace carve::platform
