/*
 * Turns the text forms of line selections and anchors into structs, and writes matching text for a
 * hunk. The parsers first strip blanks with withoutBlanks, then split at the first colon and check
 * the pieces, so errors quote the text as given while the work is done on the stripped copy. In
 * the other direction, baseOf, changeHash and hunkLineSpec produce the bases, hashes and line
 * lists that the parsers accept. Numbers in items count from 1, and only rowsMisfit compares them
 * with the rows a hunk really has.
 */
#include "hunkle/notation.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace carve::hunkle {
namespace {

bool isHex(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return !s.empty();
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The lower bound of seven digits keeps a base apart from a name, which isName limits to six:
// "123456:2" is a short form, "1234567:2" a long one.
bool validBase(std::string_view s) {
  return s == "0" || (s.size() >= 7 && s.size() <= 64 && isHex(s));
}

// A whole decimal number >= 1 with nothing after it.
bool readNumber(std::string_view s, std::size_t& out) {
  if (s.empty() || s.front() < '0' || s.front() > '9') return false;
  // A number too large for size_t sets ec and is refused, not wrapped. On false, `out` may already
  // be written ("12x" leaves 12 in it), so callers must not use it.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size() && out >= 1;
}

// The text without blanks; nullopt when a blank stands between two digits
// ("1 2"), which could be read as 12 or as two rows.
std::optional<std::string> withoutBlanks(std::string_view text) {
  auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  std::string s;
  bool blankSince = false;
  for (char c : text) {
    if (isBlank(c)) {
      // Stays false for leading blanks, so s.back() below is never called on an empty string. "1 -
      // 2" passes as "1-2", because neither blank has a digit on both sides.
      blankSince = !s.empty();
      continue;
    }
    if (blankSince && isDigit(c) && isDigit(s.back())) return std::nullopt;
    blankSince = false;
    s += c;
  }
  return s;
}

void appendRange(std::string& out, char tag, std::size_t first, std::size_t last) {
  // The first range follows either nothing or the colon after the base, and takes no comma.
  if (!out.empty() && out.back() != ':') out += ',';
  out += tag;
  out += std::to_string(first);
  if (last != first) out += '-' + std::to_string(last);
}

// One item "N" or "N-M", with or without a '+' or '-' before it.
bool readItem(std::string_view item, lineItem& li) {
  if (!item.empty() && (item.front() == '+' || item.front() == '-')) {
    li.sign = item.front();
    li.old = li.sign == '-';
    item.remove_prefix(1);
  }
  // The sign is already gone, so a dash found here separates the two numbers: "-5-7" is now "5-7",
  // giving first 5 and last 7. "5-" fails because nothing follows the dash.
  std::size_t dash = item.find('-');
  if (!readNumber(item.substr(0, dash), li.first)) return false;
  li.last = li.first;
  if (dash != std::string_view::npos && !readNumber(item.substr(dash + 1), li.last)) return false;
  return li.last >= li.first;
}

// Items separated by commas; false on anything else, or on none.
bool readItems(std::string_view rest, std::vector<lineItem>& items) {
  while (true) {
    std::size_t comma = rest.find(',');
    lineItem li;
    if (!readItem(rest.substr(0, comma), li)) return false;
    items.push_back(li);
    if (comma == std::string_view::npos) return true;
    rest.remove_prefix(comma + 1);
  }
}

bool isName(std::string_view s) {
  std::size_t n = 0;
  return s.size() <= 6 && s.find_first_not_of("0123456789") == std::string_view::npos &&
         readNumber(s, n);
}

}  // namespace

bool isShortForm(std::string_view text) {
  std::optional<std::string> s = withoutBlanks(text);
  // Without a colon, substr takes the whole text, so "12" is a short form while "12-14" and "+12"
  // are not.
  return s && isName(std::string_view(*s).substr(0, s->find(':')));
}

result<shortSpec> parseShort(std::string_view text, bool lines) {
  auto invalid = [&] {
    return fail(std::string(lines ? "invalid line selection" : "invalid anchor") + " \"" +
                std::string(text) + "\"");
  };
  std::optional<std::string> s = withoutBlanks(text);
  if (!s) return invalid();
  std::string_view rest = *s;
  const std::size_t colon = rest.find(':');
  shortSpec named;
  if (!isName(rest.substr(0, colon)) || !readNumber(rest.substr(0, colon), named.name))
    return invalid();
  // An anchor is the name alone; a selection always names its rows, so a
  // stray number is never taken for a whole hunk.
  if (!lines) return colon == std::string_view::npos ? result<shortSpec>(named) : invalid();
  if (colon == std::string_view::npos || !readItems(rest.substr(colon + 1), named.rows))
    return invalid();
  return named;
}

result<lineSpec> parseLineSpec(std::string_view text) {
  auto invalid = [&] { return fail("invalid line selection \"" + std::string(text) + "\""); };
  std::optional<std::string> s = withoutBlanks(text);
  if (!s) return invalid();
  lineSpec picked;
  std::string_view rest = *s;
  if (auto colon = rest.find(':'); colon != std::string_view::npos) {
    if (!validBase(rest.substr(0, colon))) return invalid();
    picked.base = lower(rest.substr(0, colon));
    rest.remove_prefix(colon + 1);
  }
  if (!readItems(rest, picked.items)) return invalid();
  return picked;
}

std::optional<std::string> rowsMisfit(const std::vector<lineItem>& rows, const diffHunk& hunk,
                                      std::size_t name) {
  std::vector<char> kinds;  // the tag of each changed row, in order
  for (const diffRow& r : hunk.rows)
    if (r.tag != ' ') kinds.push_back(r.tag);
  const std::string hunkName = "hunk " + std::to_string(name);
  for (const lineItem& item : rows) {
    // Reports the first row that does not exist: with three changed rows, "2-5" names row 4 and
    // "6-7" names row 6. The check also keeps kinds[row - 1] below within bounds.
    if (item.last > kinds.size())
      return hunkName + " has no changed row " +
             std::to_string(std::max(item.first, kinds.size() + 1));
    if (item.sign == 0) continue;
    for (std::size_t row = item.first; row <= item.last; ++row)
      if (kinds[row - 1] != item.sign)
        return "row " + std::to_string(row) + " of " + hunkName + " is " +
               (kinds[row - 1] == '+' ? "an added row, not a removed one"
                                      : "a removed row, not an added one");
  }
  return std::nullopt;
}

// For name 3, four changed rows give "3:1-4", one gives "3:1", and none gives an empty string,
// which parseShort refuses.
std::string wholeSelection(std::size_t name, std::size_t changedRows) {
  if (changedRows == 0) return "";
  std::string out = std::to_string(name) + ":1";
  if (changedRows > 1) out += "-" + std::to_string(changedRows);
  return out;
}

result<anchorSpec> parseAnchor(std::string_view text) {
  auto invalid = [&] { return fail("invalid anchor \"" + std::string(text) + "\""); };
  std::optional<std::string> s = withoutBlanks(text);
  if (!s) return invalid();
  std::string_view rest = *s;
  std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos || !validBase(rest.substr(0, colon))) return invalid();
  anchorSpec a;
  a.base = lower(rest.substr(0, colon));
  rest.remove_prefix(colon + 1);
  if (rest == "delete") {
    a.type = anchorSpec::kind::remove;
    return a;
  }
  if (rest.starts_with("mode:")) {
    a.type = anchorSpec::kind::mode;
    a.mode = std::string(rest.substr(5));
    if (a.mode != "100644" && a.mode != "100755") return invalid();
    return a;
  }
  if (rest.starts_with("whole:")) {
    a.type = anchorSpec::kind::whole;
    a.oid = lower(rest.substr(6));
    if (a.oid.size() < 4 || a.oid.size() > 64 || !isHex(a.oid)) return invalid();
    return a;
  }
  // The hunk form. In "10,3:89abcdef" the comma is at 2 and the colon at 4, so start is "10",
  // count is the single character "3", and the hash is what follows the colon.
  std::size_t comma = rest.find(','), second = rest.find(':');
  if (comma == std::string_view::npos || second == std::string_view::npos || comma > second)
    return invalid();
  std::string_view start = rest.substr(0, comma),
                   count = rest.substr(comma + 1, second - comma - 1);
  // readNumber refuses 0, but a hunk may carry it: git writes `+0,0` when the new side is empty.
  if (start == "0") {
    a.newStart = 0;
  } else if (!readNumber(start, a.newStart)) {
    return invalid();
  }
  if (count == "0") {
    a.newCount = 0;
  } else if (!readNumber(count, a.newCount)) {
    return invalid();
  }
  a.hash = lower(rest.substr(second + 1));
  if (a.hash.size() != 8 || !isHex(a.hash)) return invalid();
  return a;
}

std::string baseOf(std::string_view oid) {
  // An id made only of zeros is how git marks the absence of a blob. Other ids are cut to 12
  // digits, a length validBase accepts.
  if (oid.empty() || oid.find_first_not_of('0') == std::string_view::npos) return "0";
  return std::string(oid.substr(0, 12));
}

std::string changeHash(const std::vector<diffRow>& rows) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  auto mix = [&](char c) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  };
  for (const diffRow& row : rows) {
    if (row.tag == ' ') continue;
    // Mixing in the tag makes removing a line differ from adding the same line. The newline is
    // mixed in only where the row has one, so a change to the final newline alone still alters the
    // hash.
    mix(row.tag);
    for (char c : row.text) mix(c);
    if (!row.noNewline) mix('\n');
  }
  static const char digits[] = "0123456789abcdef";
  std::string out(8, '0');
  // Fills from the right, four bits per digit, keeping leading zeros: 0x1a2b becomes "00001a2b".
  for (int i = 7; i >= 0; --i, h >>= 4) out[static_cast<std::size_t>(i)] = digits[h & 15];
  return out;
}

std::string hunkLineSpec(std::string_view base, const diffHunk& hunk) {
  std::string out = std::string(base) + ":";
  // o and n hold the last line number passed on each side. When a side's count is 0, git's start
  // already names the line before the hunk; subtracting 1 from a start of 0 would wrap.
  std::size_t o = hunk.oldCount == 0 ? hunk.oldStart : hunk.oldStart - 1;
  std::size_t n = hunk.newCount == 0 ? hunk.newStart : hunk.newStart - 1;
  // Emits each run of '-' rows, then each run of '+' rows, block by block.
  std::size_t i = 0;
  while (i < hunk.rows.size()) {
    if (hunk.rows[i].tag == ' ') {
      ++o, ++n, ++i;
      continue;
    }
    // Counting is enough, since a block's removed rows are consecutive old lines and its added
    // rows consecutive new lines. With o and n at 10, one removal and two additions give
    // "-11,+11-12".
    std::size_t dels = 0, adds = 0;
    for (; i < hunk.rows.size() && hunk.rows[i].tag != ' '; ++i)
      (hunk.rows[i].tag == '-' ? dels : adds)++;
    if (dels > 0) appendRange(out, '-', o + 1, o + dels);
    if (adds > 0) appendRange(out, '+', n + 1, n + adds);
    o += dels;
    n += adds;
  }
  return out;
}

}  // namespace carve::hunkle
