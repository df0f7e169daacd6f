// Reading the notation of `hunkle add --lines` and `--anchor` (notation.h).

#include "hunkle/staging/notation.h"

#include <algorithm>

#include "text/ascii.h"
#include "text/excerpt.h"
#include "text/split.h"

namespace carve::hunkle {
namespace {

// A BASE never looks like a NAME: names have at most 6 digits and are not 0, while a BASE is "0"
// or has at least 7 digits. Keep the two ranges apart, since `isShortForm` tells the notations
// apart by this alone.
bool validBase(std::string_view s) {
  return s == "0" || (s.size() >= 7 && s.size() <= 64 && text::isHex(s));
}

// A whole decimal number >= 1 with nothing after it.
bool readNumber(std::string_view s, std::size_t& out) {
  // `out` is written only on success, so a caller's earlier value survives a refused number.
  const std::optional<std::size_t> n = text::readDecimal(s);
  if (!n || *n < 1) return false;
  out = *n;
  return true;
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
      // Blanks before the first kept character do not count. This also guarantees that `s` is not
      // empty when `s.back()` is read below.
      blankSince = !s.empty();
      continue;
    }
    // The flag lasts only until the next kept character: "1 , 2" becomes "1,2" because the comma
    // clears it, while "1 2" still has it set at the 2 and is refused.
    if (blankSince && isDigit(c) && isDigit(s.back())) return std::nullopt;
    blankSince = false;
    s += c;
  }
  return s;
}

// One item "N" or "N-M", with or without a '+' or '-' before it.
bool readItem(std::string_view item, lineItem& li) {
  // The sign is taken off before the range dash is looked for, so "-4-6" gives `old`, first 4 and
  // last 6. Without a sign `li` keeps its defaults, so callers must pass a fresh item.
  if (!item.empty() && (item.front() == '+' || item.front() == '-')) {
    li.sign = item.front();
    li.old = li.sign == '-';
    item.remove_prefix(1);
  }
  std::size_t dash = item.find('-');
  if (!readNumber(item.substr(0, dash), li.first)) return false;
  li.last = li.first;
  if (dash != std::string_view::npos && !readNumber(item.substr(dash + 1), li.last)) return false;
  // Both ends are included and may be equal; "5-3" is refused here, so later loops can rely on
  // first <= last.
  return li.last >= li.first;
}

// Items separated by commas; false on anything else, or on none.
bool readItems(std::string_view rest, std::vector<lineItem>& items) {
  while (true) {
    std::size_t comma = rest.find(',');
    lineItem li;
    if (!readItem(rest.substr(0, comma), li)) return false;
    // Items read before a bad one stay in `items` when false is returned; `parseLineSpec` drops
    // the whole result in that case.
    items.push_back(li);
    if (comma == std::string_view::npos) return true;
    rest.remove_prefix(comma + 1);
  }
}

// The length is bounded before the number is read, so a name is at most 999999. The value in `n`
// is thrown away; callers read it again with `readNumber`.
bool isName(std::string_view s) {
  std::size_t n = 0;
  return s.size() <= 6 && s.find_first_not_of("0123456789") == std::string_view::npos &&
         readNumber(s, n);
}

}  // namespace

// Only the text before the first ':', ',' or '-' is judged, so true does not promise that the rest
// parses: "17:abc" begins like a short form and is refused later by `parseShort`.
bool isShortForm(std::string_view text) {
  std::optional<std::string> s = withoutBlanks(text);
  return s && isName(std::string_view(*s).substr(0, s->find_first_of(":,-")));
}

result<std::vector<std::size_t>> parseNames(std::string_view text) {
  auto invalid = [&] { return fail("invalid anchor \"" + text::excerpt(text) + "\""); };
  std::optional<std::string> s = withoutBlanks(text);
  if (!s) return invalid();
  std::vector<std::size_t> names;
  for (std::string_view item : text::split(*s, ',')) {
    const std::size_t dash = item.find('-');
    std::size_t first = 0, last = 0;
    if (!isName(item.substr(0, dash)) || !readNumber(item.substr(0, dash), first)) return invalid();
    last = first;
    if (dash != std::string_view::npos &&
        (!isName(item.substr(dash + 1)) || !readNumber(item.substr(dash + 1), last) ||
         last < first))
      return invalid();
    // The width is tested before the loop, which bounds both the work and the sum. "1-1000" passes
    // on an empty list (999 < 1000) and "1-1001" does not. An item counts with its full width,
    // before names already listed are skipped: "1-600,1-600" is refused, as 600 + 599 reaches the
    // limit.
    if (last - first >= maxNamesInAnchor || names.size() + (last - first) >= maxNamesInAnchor)
      return invalid();  // more than maxNamesInAnchor names
    for (std::size_t n = first; n <= last; ++n)
      if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  }
  return names;
}

result<std::vector<std::string>> selectionsByName(std::string_view text) {
  auto invalid = [&] { return fail("invalid line selection \"" + text::excerpt(text) + "\""); };
  std::optional<std::string> s = withoutBlanks(text);
  if (!s) return invalid();
  std::vector<std::pair<std::string, std::string>> byName;  // name, its rows
  // Points into `byName`, whose elements may move when one is added. That is harmless only because
  // the one statement that adds an element also sets this pointer anew.
  std::pair<std::string, std::string>* current = nullptr;
  for (std::string_view item : text::split(*s, ',')) {
    if (const std::size_t colon = item.find(':'); colon != std::string_view::npos) {
      std::size_t number = 0;
      if (!isName(item.substr(0, colon)) || !readNumber(item.substr(0, colon), number))
        return invalid();
      // Written back from the number, so that objects are grouped by value and not by spelling.
      const std::string name = std::to_string(number);
      auto same = std::find_if(byName.begin(), byName.end(),
                               [&](const auto& named) { return named.first == name; });
      current = same != byName.end() ? &*same : &byName.emplace_back(name, "");
      item.remove_prefix(colon + 1);
    }
    if (current == nullptr) return invalid();
    if (!current->second.empty()) current->second += ',';
    // An item without a name joins the object named last: "4:1,3,6:2,4:5" gives "4:1,3,5" and
    // "6:2". The rows are copied unread; `parseShort` checks their form.
    current->second.append(item);
  }
  std::vector<std::string> out;
  for (const auto& [name, rows] : byName) out.push_back(name + ":" + rows);
  return out;
}

result<shortSpec> parseShort(std::string_view text, bool lines) {
  auto invalid = [&] {
    return fail(std::string(lines ? "invalid line selection" : "invalid anchor") + " \"" +
                text::excerpt(text) + "\"");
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
  if (colon == std::string_view::npos) return invalid();
  // Rows may name their object again ("4:1,4:3"), as long as it is this one.
  for (std::string_view item : text::split(rest.substr(colon + 1), ',')) {
    // A different name is refused here, as a `shortSpec` holds one object; `selectionsByName`
    // splits text that names several.
    if (const std::size_t again = item.find(':'); again != std::string_view::npos) {
      std::size_t same = 0;
      if (!isName(item.substr(0, again)) || !readNumber(item.substr(0, again), same) ||
          same != named.name)
        return invalid();
      item.remove_prefix(again + 1);
    }
    lineItem li;
    if (!readItem(item, li)) return invalid();
    named.rows.push_back(li);
  }
  return named;
}

result<lineSpec> parseLineSpec(std::string_view text) {
  auto invalid = [&] { return fail("invalid line selection \"" + text::excerpt(text) + "\""); };
  std::optional<std::string> s = withoutBlanks(text);
  if (!s) return invalid();
  lineSpec picked;
  std::string_view rest = *s;
  // Without a colon `picked.base` stays empty and all of the text is read as items.
  if (auto colon = rest.find(':'); colon != std::string_view::npos) {
    if (!validBase(rest.substr(0, colon))) return invalid();
    picked.base = text::asciiLower(rest.substr(0, colon));
    rest.remove_prefix(colon + 1);
  }
  if (!readItems(rest, picked.items)) return invalid();
  return picked;
}

// Signs are not looked at, so a row of the wrong kind would count as named. `listedHunk` runs
// `rowsMisfit` on the rows before `stagedRows` asks here.
bool rowNamed(const std::vector<lineItem>& rows, std::size_t row) {
  if (rows.empty()) return true;
  for (const lineItem& r : rows)
    if (row >= r.first && row <= r.last) return true;
  return false;
}

std::optional<std::string> rowsMisfit(const std::vector<lineItem>& rows, const diffHunk& hunk,
                                      std::size_t name) {
  std::vector<char> kinds;  // the tag of each changed row, in order
  for (const diffRow& r : hunk.rows)
    if (r.tag != ' ') kinds.push_back(r.tag);
  const std::string hunkName = "hunk " + std::to_string(name);
  for (const lineItem& item : rows) {
    // This must precede the sign check, which indexes `kinds` up to `item.last`. The row reported
    // is the first one missing: with 3 changed rows, "2-5" reports row 4 and "7" reports row 7.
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

result<anchorSpec> parseAnchor(std::string_view text) {
  auto invalid = [&] { return fail("invalid anchor \"" + text::excerpt(text) + "\""); };
  std::optional<std::string> s = withoutBlanks(text);
  if (!s) return invalid();
  std::string_view rest = *s;
  std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos || !validBase(rest.substr(0, colon))) return invalid();
  anchorSpec a;
  // Lower case matters because the base is compared as plain text later, for instance with the
  // entry's blob id in `stageInOneProcess`.
  a.base = text::asciiLower(rest.substr(0, colon));
  rest.remove_prefix(colon + 1);
  if (rest == "delete") {
    a.type = anchorSpec::kind::remove;
    return a;
  }
  if (rest == "staged") {
    a.type = anchorSpec::kind::staged;
    return a;
  }
  // With any other base "new" falls through to the hunk form, where it is refused for having no
  // comma.
  if (rest == "new" && a.base == "0") {
    a.type = anchorSpec::kind::newFile;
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
    a.oid = text::asciiLower(rest.substr(6));
    if (a.oid.size() < 4 || a.oid.size() > 64 || !text::isHex(a.oid)) return invalid();
    return a;
  }
  // From here on only the hunk form is left, and `type` keeps its default. In "12,3:ab12cd34" the
  // comma is at 2 and the colon at 4, giving start "12" and count "3". The comma has to come
  // first, or the length computed for `count` would wrap around.
  std::size_t comma = rest.find(','), second = rest.find(':');
  if (comma == std::string_view::npos || second == std::string_view::npos || comma > second)
    return invalid();
  std::string_view start = rest.substr(0, comma),
                   count = rest.substr(comma + 1, second - comma - 1);
  // Zero is accepted by hand because `readNumber` refuses it, and a hunk side without lines has a
  // count of 0.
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
  a.hash = text::asciiLower(rest.substr(second + 1));
  if (a.hash.size() != 8 || !text::isHex(a.hash)) return invalid();
  return a;
}

}  // namespace carve::hunkle
