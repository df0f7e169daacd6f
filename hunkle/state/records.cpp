// The staging record of an index blob: written and read by both ways of
// staging; a damaged one reads as no record (records.h).

#include "hunkle/state/records.h"

#include <algorithm>
#include <filesystem>

#include "text/ascii.h"

namespace carve::hunkle {
namespace {

namespace fs = std::filesystem;

// The first line: this magic, the format's version and the body's checksum.
// A record of another version (or none, as the records of earlier hunkles
// had) reads as no record.
constexpr std::string_view magic = "hunkle-staged 1 ";

bool validOid(std::string_view oid) {
  return (oid.size() == 40 || oid.size() == 64) && text::isLowerHex(oid);
}

std::string recordPath(const std::string& stateDir, std::string_view oid) {
  return (fs::path(stateDir) / "selections" / std::string(oid)).string();
}

std::size_t changedRows(const diffHunk& h) {
  return static_cast<std::size_t>(
      std::count_if(h.rows.begin(), h.rows.end(), [](const diffRow& x) { return x.tag != ' '; }));
}

// Takes a decimal number and the `end` after it off the front of `rest`.
bool takeNumber(std::string_view& rest, std::size_t& n, char end = ' ') {
  if (!text::takeDecimal(rest, n) || !rest.starts_with(end)) return false;
  rest.remove_prefix(1);
  return true;
}

// Takes the text up to the next `end` off the front of `rest`.
bool takeWord(std::string_view& rest, std::string_view& word, char end = ' ') {
  const std::size_t at = rest.find(end);
  if (at == std::string_view::npos) return false;
  word = rest.substr(0, at);
  rest.remove_prefix(at + 1);
  return true;
}

std::optional<stagedHunk> parseHunk(std::string_view& rest) {
  stagedHunk h;
  std::string_view hash, delta, rows;
  if (!takeNumber(rest, h.oldStart) || !takeNumber(rest, h.oldCount) ||
      !takeNumber(rest, h.newStart) || !takeNumber(rest, h.newCount) || !takeWord(rest, hash) ||
      !takeWord(rest, delta) || !takeWord(rest, rows, '\n'))
    return std::nullopt;
  const bool negative = delta.starts_with('-');
  if (negative) delta.remove_prefix(1);
  const std::optional<std::size_t> size = text::readDecimal(delta);
  if (hash.size() != 8 || !text::isLowerHex(hash) || !size || rows.empty() ||
      rows.find_first_not_of("01") != std::string_view::npos ||
      rows.find('1') == std::string_view::npos || *size > rows.size() ||
      rows.size() > h.oldCount + h.newCount)
    return std::nullopt;
  h.hash = hash;
  h.delta = negative ? -static_cast<long>(*size) : static_cast<long>(*size);
  h.rows = rows;
  return h;
}

}  // namespace

std::string recordText(const stagingRecord& r) {
  std::string body = std::to_string(r.path.size()) + " " + r.path + "\n" + r.base + "\n";
  for (const stagedHunk& h : r.hunks) {
    for (std::size_t n : {h.oldStart, h.oldCount, h.newStart, h.newCount})
      body += std::to_string(n) + " ";
    body += h.hash + " " + std::to_string(h.delta) + " " + h.rows + "\n";
  }
  return std::string(magic) + text::hex8(text::fnv1a(body)) + "\n" + body;
}

std::optional<stagingRecord> parseRecord(std::string_view text) {
  if (!text.starts_with(magic)) return std::nullopt;
  text.remove_prefix(magic.size());
  std::string_view sum;
  if (!takeWord(text, sum, '\n') || sum != text::hex8(text::fnv1a(text))) return std::nullopt;
  stagingRecord r;
  std::size_t pathSize = 0;
  if (!takeNumber(text, pathSize) || pathSize == 0 || pathSize >= text.size() ||
      text[pathSize] != '\n')
    return std::nullopt;
  r.path = text.substr(0, pathSize);
  text.remove_prefix(pathSize + 1);
  std::string_view base;
  if (!takeWord(text, base, '\n') || !(base == "0" || validOid(base))) return std::nullopt;
  r.base = base;
  while (!text.empty()) {
    std::optional<stagedHunk> h = parseHunk(text);
    if (!h) return std::nullopt;
    if (!r.hunks.empty() &&
        (h->oldStart <= r.hunks.back().oldStart || h->newStart <= r.hunks.back().newStart))
      return std::nullopt;
    r.hunks.push_back(std::move(*h));
  }
  return r;
}

std::optional<stagingRecord> readRecord(const platform::fileSystem& files,
                                        const std::string& stateDir, std::string_view oid) {
  if (stateDir.empty() || !validOid(oid)) return std::nullopt;
  const std::optional<std::string> text = files.readFile(recordPath(stateDir, oid));
  if (!text) return std::nullopt;
  return parseRecord(*text);
}

void writeRecord(platform::fileSystem& files, const std::string& stateDir, std::string_view oid,
                 const stagingRecord& r) {
  if (stateDir.empty() || !validOid(oid) || r.hunks.empty()) return;
  const std::string text = recordText(r);
  const std::string target = recordPath(stateDir, oid);
  // The same call again: replacing the file by itself would only cost a write.
  if (files.readFile(target) == text) return;
  static_cast<void>(files.replaceFile(target, text));  // a record is only ever a help
}

stagedHunk hunkEntry(const diffHunk& h, std::string rows) {
  stagedHunk e{h.oldStart,         h.oldCount, h.newStart,     h.newCount,
               changeHash(h.rows), 0,          std::move(rows)};
  std::size_t n = 0;
  for (const diffRow& x : h.rows) {
    if (x.tag == ' ') continue;
    if (n < e.rows.size() && e.rows[n] == '1') e.delta += x.tag == '+' ? 1 : -1;
    ++n;
  }
  return e;
}

bool entryFits(const stagedHunk& e, const diffHunk& h) {
  if (e.oldStart != h.oldStart || e.oldCount != h.oldCount || e.newStart != h.newStart ||
      e.newCount != h.newCount || e.rows.size() != changedRows(h))
    return false;
  const stagedHunk expected = hunkEntry(h, e.rows);
  return expected.hash == e.hash && expected.delta == e.delta;
}

void forgetRecords(platform::fileSystem& files, const std::string& stateDir) {
  if (stateDir.empty()) return;
  files.removeAll((fs::path(stateDir) / "selections").string());
}

}  // namespace carve::hunkle
