// A private file that lives only as long as the object that made it.
//
// Some texts are too long to pass to a child as an argument (Linux refuses
// one argument over 128 KiB, and all of them together over a few MiB); such
// a text goes to the child as the name of a file holding it. The file is
// made in the system's temporary directory (TMPDIR, else /tmp) under a name
// nobody else can take, readable and writable by its owner only, and is
// removed when the object is destroyed. A process killed meanwhile leaves
// it behind in the temporary directory.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace carve::platform {

class temporaryFile {
 public:
  // A new file holding exactly `content`, its name beginning with `prefix`.
  // Fails with "cannot write a temporary file in DIR: REASON"; nothing is
  // left behind then.
  static result<temporaryFile> create(std::string_view prefix, std::string_view content);

  temporaryFile(temporaryFile&& other) noexcept;
  temporaryFile& operator=(temporaryFile&& other) noexcept;
  temporaryFile(const temporaryFile&) = delete;
  temporaryFile& operator=(const temporaryFile&) = delete;
  ~temporaryFile();  // removes the file; a failure is ignored

  // The file's absolute path.
  const std::string& path() const { return path_; }

 private:
  explicit temporaryFile(std::string path) : path_(std::move(path)) {}
  void remove();

  std::string path_;  // empty once moved from
};

}  // namespace carve::platform
