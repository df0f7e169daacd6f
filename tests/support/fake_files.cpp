#include "support/fake_files.h"

#include <filesystem>

namespace carve::testing {

void fakeFileSystem::addDirectory(const std::string& path, std::uint32_t owner,
                                  std::uint64_t device) {
  const std::filesystem::path p(path);
  if (p.has_parent_path() && p.parent_path() != p && !entries_.contains(p.parent_path().string()))
    addDirectory(p.parent_path().string(), owner, device);
  entry& e = entries_[path];
  e.info = {platform::fileInfo::kind::directory, device, owner, 0, true};
}

void fakeFileSystem::addFile(const std::string& path, std::string content, std::uint32_t owner,
                             std::uint64_t device) {
  const std::filesystem::path p(path);
  if (!entries_.contains(p.parent_path().string()))
    addDirectory(p.parent_path().string(), owner, device);
  entry& e = entries_[path];
  e.info = {platform::fileInfo::kind::regular, device, owner, content.size(), false};
  e.content = std::move(content);
}

std::optional<std::string> fakeFileSystem::readFile(const std::string& path) const {
  const auto it = entries_.find(path);
  if (it == entries_.end() || it->second.info.type != platform::fileInfo::kind::regular)
    return std::nullopt;
  return it->second.content;
}

std::optional<std::string> fakeFileSystem::readPart(const std::string& path, std::uint64_t offset,
                                                    std::size_t size) const {
  std::optional<std::string> all = readFile(path);
  if (!all) return std::nullopt;
  if (offset >= all->size()) return std::string();
  return all->substr(static_cast<std::size_t>(offset), size);
}

status fakeFileSystem::replaceFile(const std::string& path, std::string_view bytes) {
  if (failWrites_) return fail("cannot write " + path + ": No space left on device");
  written_.push_back(path);
  addFile(path, std::string(bytes), user_);
  return {};
}

void fakeFileSystem::removeAll(const std::string& path) {
  std::erase_if(entries_,
                [&](const auto& e) { return e.first == path || e.first.starts_with(path + "/"); });
}

std::optional<platform::fileInfo> fakeFileSystem::info(const std::string& path, bool) const {
  const auto it = entries_.find(path);
  if (it == entries_.end()) return std::nullopt;
  return it->second.info;
}

}  // namespace carve::testing
