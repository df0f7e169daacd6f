// The kept list of the last preview's objects, found by short name, and the
// short selection of all of a kept hunk's rows (kept_preview.h).

#include "hunkle/state/kept_preview.h"

#include <cstdint>
#include <filesystem>
#include <memory>

#include "text/ascii.h"

namespace carve::hunkle {
namespace {

namespace fs = std::filesystem;

// File layout: a header line, one record line per name, then each name's
// path and hunk rows, one after the other.
constexpr std::size_t headerSize = 64;
constexpr std::size_t recordSize = 320;
constexpr std::string_view magic = "hunkle-preview 2";
// A hunk kept beyond this size is not kept: add then asks git for the file.
constexpr std::size_t maxRows = 1u << 24;
// Names stay within this many digits while the previous preview's names
// allow starting again at 1.
constexpr std::size_t shortNames = 999;

std::string keptPath(const std::string& stateDir) {
  return (fs::path(stateDir) / "preview").string();
}

// Rows too long to keep are checked, and read back, as none.
std::string_view keptRows(const keptObject& o) {
  return o.rows.size() <= maxRows ? std::string_view(o.rows) : std::string_view();
}

std::string checksum(std::size_t name, const keptObject& o) {
  const std::string number = std::to_string(name);
  std::uint32_t h = text::fnvStart;
  for (std::string_view s : {std::string_view(number), std::string_view(o.path),
                             std::string_view(o.anchor), keptRows(o), std::string_view(o.stamp)})
    h = text::fnv1a(std::string_view("\0", 1), text::fnv1a(s, h));  // each ends with a NUL
  return text::hex8(h);
}

// The line padded with blanks to `size` bytes, the last one a newline.
std::string padded(std::string line, std::size_t size) {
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
  return number(word(rest), h.first) && number(word(rest), h.count) && h.first >= 1 &&
         word(rest).empty();
}

}  // namespace

std::size_t firstName(const platform::fileSystem& files, const std::string& stateDir,
                      std::size_t count) {
  header h;
  if (!readHeader(files.readPart(keptPath(stateDir), 0, headerSize), h)) return 1;
  const std::size_t next = h.first + h.count;
  if (next + count - 1 > shortNames && count < h.first) return 1;
  return next;
}

status keepPreview(platform::fileSystem& files, const std::string& stateDir, std::size_t first,
                   const std::vector<keptObject>& objects) {
  std::vector<const keptObject*> each;
  each.reserve(objects.size());
  for (const keptObject& o : objects) each.push_back(&o);
  return keepPreview(files, stateDir, first, each);
}

status keepPreview(platform::fileSystem& files, const std::string& stateDir, std::size_t first,
                   const std::vector<const keptObject*>& objects) {
  auto failed = [](std::string_view why) {
    return fail("cannot keep the list of changes: " + std::string(why));
  };
  std::string text = padded(
      std::string(magic) + " " + std::to_string(first) + " " + std::to_string(objects.size()),
      headerSize);
  text.reserve(headerSize + objects.size() * (recordSize + 32));
  std::size_t offset = 0;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const keptObject& o = *objects[i];
    const std::size_t name = first + i;
    std::string record = std::to_string(name);
    for (std::size_t n : {offset, o.path.size(), keptRows(o).size()}) {
      record += ' ';
      record += std::to_string(n);
    }
    record += ' ';
    record += checksum(name, o);
    record += ' ';
    record += o.anchor;
    record += ' ';
    record += o.stamp.empty() ? "-" : o.stamp;
    if (record.size() >= recordSize) return failed("anchor too long: " + o.anchor);
    text += padded(std::move(record), recordSize);
    offset += o.path.size() + keptRows(o).size();
  }
  for (const keptObject* o : objects) {
    text += o->path;
    text += keptRows(*o);
  }
  if (status kept = files.replaceFile(keptPath(stateDir), text); !kept)
    return failed(kept.error().message());
  return {};
}

std::string allRowsSelection(std::size_t name, std::size_t changedRows) {
  if (changedRows == 0) return "";
  std::string out = std::to_string(name);
  out += ":1";
  if (changedRows > 1) {
    out += '-';
    out += std::to_string(changedRows);
  }
  return out;
}

lookup findKept(const platform::fileSystem& files, const std::string& stateDir, std::size_t name) {
  lookup found;
  const std::unique_ptr<platform::fileReader> list = files.openForReading(keptPath(stateDir));
  if (!list) return found;  // missing
  found.result = lookup::outcome::damaged;
  header h;
  if (!readHeader(list->read(0, headerSize), h)) return found;
  if (name < h.first || name - h.first >= h.count) {
    found.result = lookup::outcome::unknown;
    return found;
  }
  const std::optional<std::string> record =
      list->read(headerSize + (name - h.first) * recordSize, recordSize);
  if (!record || record->size() != recordSize || record->back() != '\n') return found;
  std::string_view rest = std::string_view(*record).substr(0, recordSize - 1);
  std::size_t recorded = 0, offset = 0, pathLength = 0, rowsLength = 0;
  if (!number(word(rest), recorded) || recorded != name || !number(word(rest), offset) ||
      !number(word(rest), pathLength) || !number(word(rest), rowsLength))
    return found;
  const std::string sum(word(rest));
  keptObject o;
  o.anchor = word(rest);
  o.stamp = word(rest);
  if (o.stamp == "-") o.stamp.clear();
  if (!word(rest).empty() || o.anchor.empty() || pathLength > (1u << 20) || rowsLength > maxRows)
    return found;
  std::optional<std::string> text =
      list->read(headerSize + h.count * recordSize + offset, pathLength + rowsLength);
  if (!text || text->size() != pathLength + rowsLength) return found;
  o.path = text->substr(0, pathLength);
  o.rows = text->substr(pathLength);
  if (checksum(name, o) != sum) return found;
  found.result = lookup::outcome::found;
  found.object = std::move(o);
  return found;
}

}  // namespace carve::hunkle
