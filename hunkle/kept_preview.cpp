/*
 * Keeps the numbered changes of the last preview in one file, so that a later run can turn a
 * number back into a path and an anchor. The caller takes its first number from the previous
 * file's header, then writes a new file that replaces it. Header and records have fixed sizes, so
 * a lookup reads the header, one record and one path without going through the rest. Reader and
 * writer share these sizes and the checksum, and must change together.
 */
#include "hunkle/kept_preview.h"

#include <cstdint>
#include <filesystem>
#include <memory>

#include "text/ascii.h"

namespace carve::hunkle {
namespace {

namespace fs = std::filesystem;

// File layout: a header line, one record line per name, then the paths.
constexpr std::size_t headerSize = 64;
// Part of the file format: findKept computes a record's position from it, so a record must fill
// exactly this many bytes, newline included.
constexpr std::size_t recordSize = 192;
constexpr std::string_view magic = "hunkle-preview 1";
// Names stay within this many digits while the previous preview's names
// allow starting again at 1.
constexpr std::size_t shortNames = 999;

std::string keptPath(const std::string& stateDir) {
  return (fs::path(stateDir) / "preview").string();
}

// The NUL after each part keeps the borders in the hash: path "ab" with anchor "c" differs from
// "a" with "bc". Hashing the number too ties a record to its name.
std::string checksum(std::size_t name, std::string_view path, std::string_view anchor) {
  const std::string number = std::to_string(name);
  std::uint32_t h = text::fnvStart;
  for (std::string_view s : {std::string_view(number), path, anchor})
    h = text::fnv1a(std::string_view("\0", 1), text::fnv1a(s, h));  // each ends with a NUL
  return text::hex8(h);
}

// The line padded with blanks to `size` bytes, the last one a newline.
std::string padded(std::string line, std::size_t size) {
  // resize would also cut a longer line, so callers must make sure it fits. The header does: 16
  // bytes of magic, two blanks and two numbers of at most 20 digits make 58 of 63.
  line.resize(size - 1, ' ');
  return line + '\n';
}

// The next blank-separated word of `rest`, taken off it.
std::string_view word(std::string_view& rest) {
  std::size_t start = rest.find_first_not_of(' ');
  if (start == std::string_view::npos) start = rest.size();
  rest.remove_prefix(start);
  std::size_t end = rest.find(' ');
  std::string_view w = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  return w;
}

bool number(std::string_view s, std::size_t& out) {
  const std::optional<std::size_t> n = text::readDecimal(s);
  if (n) out = *n;
  return n.has_value();
}

struct header {
  std::size_t first = 0, count = 0;
};

// The header of the kept preview, when there is one and it reads.
bool readHeader(const std::optional<std::string>& line, header& h) {
  if (!line || line->size() != headerSize || line->back() != '\n') return false;
  std::string_view rest = std::string_view(*line).substr(0, headerSize - 1);
  if (!rest.starts_with(magic)) return false;
  rest.remove_prefix(magic.size());
  // Each word call takes the next field off `rest`, so the order of these tests is the order of
  // the fields.
  return number(word(rest), h.first) && number(word(rest), h.count) && h.first >= 1 &&
         word(rest).empty();
}

}  // namespace

std::size_t firstName(const platform::fileSystem& files, const std::string& stateDir,
                      std::size_t count) {
  header h;
  if (!readHeader(files.readPart(keptPath(stateDir), 0, headerSize), h)) return 1;
  const std::size_t next = h.first + h.count;
  // After 990 to 1009, five new names would end at 1014, so they start again at 1. That needs
  // count < h.first, which keeps 1 to count clear of the previous preview's names; otherwise
  // numbering goes on past the short range.
  if (next + count - 1 > shortNames && count < h.first) return 1;
  return next;
}

status keepPreview(platform::fileSystem& files, const std::string& stateDir, std::size_t first,
                   const std::vector<keptObject>& objects) {
  auto failed = [](std::string_view why) {
    return fail("cannot keep the list of changes: " + std::string(why));
  };
  std::string text = padded(
      std::string(magic) + " " + std::to_string(first) + " " + std::to_string(objects.size()),
      headerSize);
  text.reserve(headerSize + objects.size() * (recordSize + 32));
  // Offsets count from the start of the path area, not of the file, and grow in the order in which
  // the paths are appended below.
  std::size_t offset = 0;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const keptObject& o = objects[i];
    const std::size_t name = first + i;
    std::string record = std::to_string(name) + " " + std::to_string(offset) + " " +
                         std::to_string(o.path.size()) + " " + checksum(name, o.path, o.anchor) +
                         " " + o.anchor;
    // A record may fill at most 191 bytes, the last one being the newline; a longer one would lose
    // the end of its anchor in padded.
    if (record.size() >= recordSize) return failed("anchor too long: " + o.anchor);
    text += padded(std::move(record), recordSize);
    offset += o.path.size();
  }
  for (const keptObject& o : objects) text += o.path;
  if (status kept = files.replaceFile(keptPath(stateDir), text); !kept)
    return failed(kept.error().message());
  return {};
}

lookup findKept(const platform::fileSystem& files, const std::string& stateDir, std::size_t name) {
  lookup found;
  const std::unique_ptr<platform::fileReader> list = files.openForReading(keptPath(stateDir));
  if (!list) return found;  // missing
  // Set early so that each plain return below reports damage; only a name out of range and a full
  // match change it.
  found.result = lookup::outcome::damaged;
  header h;
  if (!readHeader(list->read(0, headerSize), h)) return found;
  // Subtracting after the first test avoids both a wrapped difference and an overflow of first +
  // count.
  if (name < h.first || name - h.first >= h.count) {
    found.result = lookup::outcome::unknown;
    return found;
  }
  // With first 41, name 43 is the third record, at 64 + 2 * 192 = 448.
  const std::optional<std::string> record =
      list->read(headerSize + (name - h.first) * recordSize, recordSize);
  if (!record || record->size() != recordSize || record->back() != '\n') return found;
  std::string_view rest = std::string_view(*record).substr(0, recordSize - 1);
  std::size_t recorded = 0, offset = 0, length = 0;
  if (!number(word(rest), recorded) || recorded != name || !number(word(rest), offset) ||
      !number(word(rest), length))
    return found;
  const std::string sum(word(rest));
  std::string anchor(word(rest));
  // A further word means the record is not one of these, since the anchor is the last field. The
  // length is limited to 1 MiB before it is used, so a damaged number cannot ask for a huge read.
  if (!word(rest).empty() || anchor.empty() || length > (1u << 20)) return found;
  std::optional<std::string> file = list->read(headerSize + h.count * recordSize + offset, length);
  if (!file || file->size() != length) return found;
  // Covers what the size checks cannot see, such as an offset that points at another path of the
  // same length.
  if (checksum(name, *file, anchor) != sum) return found;
  found.result = lookup::outcome::found;
  found.object = {std::move(*file), std::move(anchor)};
  return found;
}

}  // namespace carve::hunkle
