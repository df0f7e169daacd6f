/*
 * Keeps directories and files in one map from path string to entry, so a lookup needs the very
 * spelling a path was added under. Reads of content funnel through readFile, which logs the path,
 * and writes funnel through addFile, which makes missing parent directories. A replacement or
 * append is logged once it is past the failWrites switch.
 */
#include "support/fake_files.h"

#include <filesystem>

namespace carve::testing {

void fakeFileSystem::addDirectory(const std::string& path, std::uint32_t owner,
                                  std::uint64_t device) {
  const std::filesystem::path p(path);
  // Recurses upwards until a known directory or the root. The parent of "/" is "/" itself, so
  // without the comparison with p adding the root would recurse forever. Directories that exist
  // keep their owner and device.
  if (p.has_parent_path() && p.parent_path() != p && !entries_.contains(p.parent_path().string()))
    addDirectory(p.parent_path().string(), owner, device);
  entry& e = entries_[path];
  e.info = {platform::fileInfo::kind::directory, device, owner, 0, true, 0, 0, 0};
}

void fakeFileSystem::addFile(const std::string& path, std::string content, std::uint32_t owner,
                             std::uint64_t device) {
  const std::filesystem::path p(path);
  if (!entries_.contains(p.parent_path().string()))
    addDirectory(p.parent_path().string(), owner, device);
  entry& e = entries_[path];
  // The size must be taken before the content is moved away on the next line.
  e.info = {platform::fileInfo::kind::regular, device, owner, content.size(), false, 0, 0, 0};
  e.content = std::move(content);
}

namespace {

// A copy of the file's content at the time it was opened, as an open
// descriptor keeps the file it was opened on.
class fakeReader final : public platform::fileReader {
 public:
  explicit fakeReader(std::string content) : content_(std::move(content)) {}
  std::optional<std::string> read(std::uint64_t offset, std::size_t size) const override {
    // Reading at or past the end gives an empty string, not a failure; substr would throw for an
    // offset beyond the end. A size that reaches too far is clipped: offset 3 and size 10 on
    // "hello" give "lo".
    if (offset >= content_.size()) return std::string();
    return content_.substr(static_cast<std::size_t>(offset), size);
  }

 private:
  std::string content_;
};

}  // namespace

std::optional<std::string> fakeFileSystem::readFile(const std::string& path) const {
  // Logged before the lookup, so attempts on missing paths and directories show up in opened()
  // too.
  opened_.push_back(path);
  const auto it = entries_.find(path);
  if (it == entries_.end() || it->second.info.type != platform::fileInfo::kind::regular)
    return std::nullopt;
  return it->second.content;
}

std::optional<std::string> fakeFileSystem::readPart(const std::string& path, std::uint64_t offset,
                                                    std::size_t size) const {
  std::unique_ptr<platform::fileReader> file = openForReading(path);
  if (!file) return std::nullopt;
  return file->read(offset, size);
}

std::unique_ptr<platform::fileReader> fakeFileSystem::openForReading(
    const std::string& path) const {
  std::optional<std::string> all = readFile(path);  // records the opening
  if (!all) return nullptr;
  return std::make_unique<fakeReader>(std::move(*all));
}

status fakeFileSystem::replaceFile(const std::string& path, std::string_view bytes) {
  // Fails before anything changes: neither the log nor the old content is touched.
  if (failWrites_) return fail("cannot write " + path + ": No space left on device");
  written_.push_back(path);
  // The entry is rebuilt whole, so the file now belongs to the current user and sits on addFile's
  // default device, whatever it had before.
  addFile(path, std::string(bytes), user_);
  return {};
}

status fakeFileSystem::appendFile(const std::string& path, std::string_view bytes) {
  if (failWrites_) return fail("cannot write " + path + ": No space left on device");
  written_.push_back(path);
  const auto it = entries_.find(path);
  // The joined text is a new string, complete before addFile overwrites the entry it was read
  // from. A missing file starts out empty.
  addFile(path, (it == entries_.end() ? std::string() : it->second.content) + std::string(bytes),
          user_);
  return {};
}

void fakeFileSystem::removeAll(const std::string& path) {
  // The added slash keeps siblings: removing "/a/b" takes "/a/b/c" but leaves "/a/bc".
  std::erase_if(entries_,
                [&](const auto& e) { return e.first == path || e.first.starts_with(path + "/"); });
}

void fakeFileSystem::removeTemporaryFiles(const std::string& dir) {
  std::erase_if(entries_, [&](const auto& e) {
    const std::filesystem::path p(e.first);
    // Direct children only; temporary files in deeper directories stay.
    return p.parent_path() == dir && e.second.info.type == platform::fileInfo::kind::regular &&
           platform::isTemporaryName(p.filename().string());
  });
}

// The flag for following links is ignored, as the add methods make just directories and regular
// files.
std::optional<platform::fileInfo> fakeFileSystem::info(const std::string& path, bool) const {
  const auto it = entries_.find(path);
  if (it == entries_.end()) return std::nullopt;
  return it->second.info;
}

}  // namespace carve::testing
