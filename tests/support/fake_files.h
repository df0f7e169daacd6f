// A file system for tests: directories and files held in memory under
// absolute paths, a current directory and a user; it records every file
// replaced and every file opened, and fails a replacement on demand.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace carve::testing {

class fakeFileSystem final : public platform::fileSystem {
 public:
  struct entry {
    platform::fileInfo info;
    std::string content;
  };

  // A directory, or a file with `content`, owned by `owner` on `device`;
  // the directories above it are made (same owner and device) when missing.
  void addDirectory(const std::string& path, std::uint32_t owner = 1000, std::uint64_t device = 1);
  void addFile(const std::string& path, std::string content, std::uint32_t owner = 1000,
               std::uint64_t device = 1);

  void setCurrentDirectory(std::string path) { cwd_ = std::move(path); }
  void setUser(std::uint32_t user) { user_ = user; }
  // Every later replaceFile and appendFile fails.
  void failWrites() { failWrites_ = true; }
  const std::vector<std::string>& written() const { return written_; }
  // Every path opened, by readFile, readPart or openForReading, in order.
  const std::vector<std::string>& opened() const { return opened_; }
  const std::map<std::string, entry>& entries() const { return entries_; }

  std::optional<std::string> readFile(const std::string& path) const override;
  std::optional<std::string> readPart(const std::string& path, std::uint64_t offset,
                                      std::size_t size) const override;
  std::unique_ptr<platform::fileReader> openForReading(const std::string& path) const override;
  status replaceFile(const std::string& path, std::string_view bytes) override;
  status appendFile(const std::string& path, std::string_view bytes) override;
  void removeAll(const std::string& path) override;
  void removeTemporaryFiles(const std::string& dir) override;
  std::optional<platform::fileInfo> info(const std::string& path, bool followLinks) const override;
  std::string currentDirectory() const override { return cwd_; }
  std::uint32_t currentUser() const override { return user_; }

 private:
  std::map<std::string, entry> entries_;
  std::string cwd_ = "/";
  std::uint32_t user_ = 1000;
  bool failWrites_ = false;
  std::vector<std::string> written_;
  mutable std::vector<std::string> opened_;
};

}  // namespace carve::testing
