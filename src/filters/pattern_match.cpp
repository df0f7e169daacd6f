#include "filters/pattern_match.h"

#include <string>
#include <vector>

#include "text/split.h"
#include "text/utf8.h"

namespace carve {
namespace {

error malformedPattern() {
  return error(std::string(malformedPatternText));
}

// The length of the character (UTF-8 sequence or lone invalid byte) at `pos`.
std::size_t charLength(std::string_view s, std::size_t pos) {
  return text::decodeAt(s, pos).length;
}

// The outcome of trying one single-character token of a pattern element.
enum class stepKind { matched, notMatched, malformed };
struct step {
  stepKind kind;
  std::size_t patternNext = 0;  // where the next token starts
  std::size_t nameNext = 0;     // where the rest of the name starts
};

// Reads one class item character at `i`: a valid UTF-8 character or `\`
// followed by one. An unescaped `-` or `]` cannot stand here.
struct itemChar {
  bool ok;
  char32_t codePoint;
  std::size_t next;
};
itemChar readItemChar(std::string_view p, std::size_t i) {
  if (i >= p.size() || p[i] == '-' || p[i] == ']') return {false, 0, i};
  if (p[i] == '\\') {
    ++i;
    if (i >= p.size()) return {false, 0, i};
  }
  const text::decoded d = text::decodeAt(p, i);
  if (!d.valid) return {false, 0, i};
  return {true, d.codePoint, i + d.length};
}

// Parses the class that opens at `p[open]` (a `[`) in full, so that a
// malformed class is reported whether or not a character is left to test, and
// tests it against the name's character at `n`.
step matchClass(std::string_view p, std::size_t open, std::string_view name, std::size_t n) {
  std::size_t i = open + 1;
  bool negated = false;
  if (i < p.size() && p[i] == '^') {
    negated = true;
    ++i;
  }
  const bool haveChar = n < name.size();
  const text::decoded c = haveChar ? text::decodeAt(name, n) : text::decoded{0, 0, false};
  bool covered = false;
  for (bool first = true;; first = false) {
    if (i >= p.size()) return {stepKind::malformed};
    if (p[i] == ']' && !first) {
      ++i;
      break;
    }
    const itemChar lo = readItemChar(p, i);
    if (!lo.ok) return {stepKind::malformed};
    i = lo.next;
    char32_t hi = lo.codePoint;
    if (i < p.size() && p[i] == '-') {
      const itemChar end = readItemChar(p, i + 1);
      if (!end.ok) return {stepKind::malformed};
      hi = end.codePoint;
      i = end.next;
    }
    // An invalid byte of the name has no code point: no item covers it.
    if (c.valid && lo.codePoint <= c.codePoint && c.codePoint <= hi) covered = true;
  }
  if (!haveChar || covered == negated) return {stepKind::notMatched};
  return {stepKind::matched, i, n + c.length};
}

// Tries the single-character token at `p[at]` (anything but `*`) against the
// name's character at `n`.
step matchToken(std::string_view p, std::size_t at, std::string_view name, std::size_t n) {
  if (p[at] == '[') return matchClass(p, at, name, n);
  if (p[at] == '?') {
    if (n >= name.size()) return {stepKind::notMatched};
    return {stepKind::matched, at + 1, n + charLength(name, n)};
  }
  std::size_t start = at;
  if (p[at] == '\\') {
    start = at + 1;
    if (start >= p.size()) return {stepKind::malformed};
  }
  const std::size_t len = charLength(p, start);
  if (n >= name.size() || charLength(name, n) != len || p.substr(start, len) != name.substr(n, len))
    return {stepKind::notMatched};
  return {stepKind::matched, start + len, n + len};
}

}  // namespace

result<bool> matchElement(std::string_view element, std::string_view name) {
  // Single-character tokens are matched in order; on a failure the last `*`
  // seen takes one more character of the name and matching resumes after it.
  // Going back to an earlier `*` never helps, because everything between two
  // `*` matches a fixed number of characters, so its leftmost place is best.
  std::size_t p = 0;
  std::size_t n = 0;
  bool haveStar = false;
  std::size_t starP = 0;
  std::size_t starN = 0;
  for (;;) {
    if (p < element.size() && element[p] == '*') {
      while (p < element.size() && element[p] == '*') ++p;
      haveStar = true;
      starP = p;
      starN = n;
      continue;
    }
    if (p == element.size()) {
      if (n == name.size()) return true;
    } else {
      const step s = matchToken(element, p, name, n);
      if (s.kind == stepKind::malformed) return std::unexpected(malformedPattern());
      if (s.kind == stepKind::matched) {
        p = s.patternNext;
        n = s.nameNext;
        continue;
      }
    }
    if (!haveStar || starN >= name.size()) return false;
    starN += charLength(name, starN);
    p = starP;
    n = starN;
  }
}

namespace {

// matchPathParts over the suffixes patternParts[p...] and pathParts[q...].
// The answer for a pair of suffixes never changes, so each pair is worked
// out once: a pattern with many `**` elements against a deep path then costs
// (pattern elements x path elements) element matches instead of a number
// that grows exponentially with the `**` count. The answers, errors
// included, are exactly those of trying every split in order.
class suffixMatcher {
 public:
  suffixMatcher(std::span<const std::string_view> patternParts,
                std::span<const std::string_view> pathParts)
      : pattern_(patternParts),
        path_(pathParts),
        memo_((patternParts.size() + 1) * (pathParts.size() + 1), state::unknown) {}

  result<bool> match(std::size_t p, std::size_t q) {
    // Plain elements are walked in a loop; only `**` recurses.
    while (p < pattern_.size()) {
      if (pattern_[p] == "**") return matchDoubleStar(p, q);
      if (q == path_.size()) return false;
      const result<bool> r = matchElement(pattern_[p], path_[q]);
      if (!r || !*r) return r;
      ++p;
      ++q;
    }
    return q == path_.size();
  }

 private:
  enum class state : unsigned char { unknown, no, yes, malformed };

  // `**` at pattern_[p]: zero or more whole path elements, the fewest first.
  result<bool> matchDoubleStar(std::size_t p, std::size_t q) {
    if (p + 1 == pattern_.size()) return true;
    state& known = memo_[p * (path_.size() + 1) + q];
    if (known == state::unknown) known = search(p + 1, q);
    if (known == state::malformed) return std::unexpected(malformedPattern());
    return known == state::yes;
  }

  state search(std::size_t rest, std::size_t q) {
    for (std::size_t k = q; k <= path_.size(); ++k) {
      const result<bool> r = match(rest, k);
      if (!r) return state::malformed;
      if (*r) return state::yes;
    }
    return state::no;
  }

  std::span<const std::string_view> pattern_;
  std::span<const std::string_view> path_;
  std::vector<state> memo_;
};

}  // namespace

result<bool> matchPathParts(std::span<const std::string_view> patternParts,
                            std::span<const std::string_view> pathParts) {
  return suffixMatcher(patternParts, pathParts).match(0, 0);
}

result<bool> doublestarMatch(std::string_view pattern, std::string_view path) {
  pattern = text::trim(pattern);
  path = text::trim(path);
  if (pattern.empty()) return false;
  // Every element between two `/`, empty ones included.
  const std::vector<std::string_view> patternParts = text::split(pattern, '/');
  const std::vector<std::string_view> pathParts = text::split(path, '/');
  return matchPathParts(patternParts, pathParts);
}

}  // namespace carve
