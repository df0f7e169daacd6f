// Random paths and patterns checked against reference models built another
// way: cleaning with an element stack, element matching with std::wregex over
// decoded characters, and `**` with a bottom-up table.

// g++ 12 with the sanitizers warns wrongly about std::function inside
// libstdc++'s <regex>; the warning is not about this file's code.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "filters/path_filters.h"
#include "filters/pattern_match.h"
#include "text/repo_path.h"
#include "text/utf8.h"

namespace carve {
namespace {

// The array's length is deduced, so the inclusive bounds 0 to N - 1 cover the whole list. An entry
// listed several times is drawn that much more often, which is how "*" gets its weight in
// patternTokens.
template <class T, std::size_t N>
const T& pick(std::mt19937& rng, const T (&items)[N]) {
  return items[std::uniform_int_distribution<std::size_t>(0, N - 1)(rng)];
}
// Both ends are included, so between(rng, 0, 3) == 0 holds about one time in four.
int between(std::mt19937& rng, int lo, int hi) {
  return std::uniform_int_distribution<int>(lo, hi)(rng);
}

// Cleaning as a stack of elements.
std::string referenceClean(const std::string& path) {
  const bool rooted = !path.empty() && path[0] == '/';
  std::vector<std::string> stack;
  std::string element;
  // The loop runs one step past the end so that the last element, which no slash follows, is
  // handled like the others.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') {
      element += path[i];
      continue;
    }
    if (element == "..") {
      // A ".." removes a real name before it but not another "..", so "../../a" keeps both. With
      // nothing to remove it is kept in a relative path and dropped under the root: "/../a" gives
      // "/a".
      if (!stack.empty() && stack.back() != "..")
        stack.pop_back();
      else if (!rooted)
        stack.push_back("..");
    } else if (!element.empty() && element != ".") {
      stack.push_back(element);
    }
    element.clear();
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < stack.size(); ++i) out += (i ? "/" : "") + stack[i];
  return out.empty() ? "." : out;
}

// Each round seeds its own generator, so the seed in a failure message is enough to rebuild that
// path. The empty element yields doubled slashes, and "..." checks that only one or two dots are
// special.
TEST(FiltersProperty, CleaningAgreesWithAStackModel) {
  const std::string elements[] = {"a", "b", ".", "..", "", "..."};
  for (unsigned seed = 1; seed <= 20000; ++seed) {
    std::mt19937 rng(seed);
    std::string path = between(rng, 0, 3) == 0 ? "/" : "";
    const int count = between(rng, 0, 7);
    for (int i = 0; i < count; ++i) path += (i ? "/" : "") + pick(rng, elements);
    const std::string got = text::cleanPath(path);
    ASSERT_EQ(got, referenceClean(path)) << "seed " << seed << " path \"" << path << '"';
    ASSERT_EQ(text::cleanPath(got), got) << "seed " << seed << ": cleaning is not idempotent";
  }
}

// Characters as code points; an invalid byte b becomes U+F0000 + b, which no
// generated class item reaches.
std::wstring decodeWide(std::string_view s) {
  std::wstring out;
  for (std::size_t i = 0; i < s.size();) {
    const text::decoded d = text::decodeAt(s, i);
    // The cast to unsigned char keeps a high byte from turning negative: byte 0xFF becomes
    // 0xF00FF.
    out += static_cast<wchar_t>(d.valid ? d.codePoint : 0xF0000 + static_cast<unsigned char>(s[i]));
    i += d.length;
  }
  return out;
}
bool isInvalidByte(wchar_t c) {
  return c >= 0xF0000 && c <= 0xF00FF;
}

std::wstring regexChar(wchar_t c) {
  if (c > 0xFFFF) return std::wstring(1, c);
  static const wchar_t hex[] = L"0123456789abcdef";
  std::wstring out = L"\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xF];
  return out;
}

// A plain dot would not match line terminators in the ECMAScript grammar.
const std::wstring anyChar = L"[\\s\\S]";

// A pattern element as a regular expression. `complete` is false when the
// element is malformed; the expression then covers the part before the
// malformed one.
struct translated {
  std::wstring regex;
  bool complete;
};
translated translate(std::string_view element) {
  // One class item is a backslash with any character after it, or a single character other than
  // "]", "-" and "\". So "[a-]" and "[]" fail as classes, while "[a\-c]" holds the three items a,
  // - and c.
  static const std::wstring item = L"(?:\\\\[\\s\\S]|[^\\]\\-\\\\])";
  static const std::wregex stars(L"\\*+");
  static const std::wregex itemsRe(L"((?:" + item + L"(?:-" + item + L")?)+)\\]");
  static const std::wregex itemRe(L"(" + item + L")(?:-(" + item + L"))?");
  // An item is one character, or two when the first is the escaping backslash.
  const auto unescape = [](const std::wstring& s) { return s.size() == 2 ? s[1] : s[0]; };
  const std::wstring w = decodeWide(element);
  translated out{L"", true};
  const auto malformed = [&out] {
    out.complete = false;
    return out;
  };
  for (auto it = w.cbegin(); it != w.cend();) {
    std::wsmatch m;
    // match_continuous ties the match to the current position; without it the search would also
    // find stars further on. A run of stars accepts what one star does, so it is translated once.
    if (std::regex_search(it, w.cend(), m, stars, std::regex_constants::match_continuous)) {
      out.regex += anyChar + L"*";
      it += m.length(0);
    } else if (*it == L'?') {
      out.regex += anyChar;
      ++it;
    } else if (*it == L'\\') {
      if (it + 1 == w.cend()) return malformed();
      out.regex += regexChar(*(it + 1));
      it += 2;
    } else if (*it == L'[') {
      // Only "^" negates. "!" is an ordinary item, so "[!-b]" is the range from ! to b.
      const bool negated = it + 1 != w.cend() && *(it + 1) == L'^';
      it += negated ? 2 : 1;
      if (!std::regex_search(it, w.cend(), m, itemsRe, std::regex_constants::match_continuous))
        return malformed();
      it += m.length(0);
      std::wstring alternatives;
      // The iterator below refers to this string's characters, so it needs a named copy that
      // outlives the loop.
      const std::wstring items = m[1].str();
      for (std::wsregex_iterator i(items.begin(), items.end(), itemRe), end; i != end; ++i) {
        const wchar_t lo = unescape((*i)[1].str());
        const wchar_t hi = (*i)[2].matched ? unescape((*i)[2].str()) : lo;
        // An undecodable byte is allowed as a literal but not as the end of a class item: "\xff"
        // matches that byte, "[\xff]" is malformed.
        if (isInvalidByte(lo) || isInvalidByte(hi)) return malformed();
        if (!alternatives.empty()) alternatives += L"|";
        // std::wregex throws on a reversed range, so "[c-a]" is replaced by a set that matches
        // nothing; the negated "[^c-a]" then accepts any character.
        alternatives +=
            lo <= hi ? L"[" + regexChar(lo) + L"-" + regexChar(hi) + L"]" : L"[^\\s\\S]";
      }
      // The lookahead rejects all alternatives at once and consumes nothing, so anyChar has to
      // take the one character.
      out.regex += negated ? L"(?!" + alternatives + L")" + anyChar : L"(?:" + alternatives + L")";
    } else {
      out.regex += regexChar(*it);
      ++it;
    }
  }
  return out;
}

enum class verdict { match, noMatch, malformed };
std::ostream& operator<<(std::ostream& os, verdict v) {
  return os << (v == verdict::match ? "match" : v == verdict::noMatch ? "no match" : "malformed");
}

verdict referenceElement(std::string_view element, std::string_view name) {
  const translated t = translate(element);
  const std::wstring w = decodeWide(name);
  // Malformedness counts only if the name gets past the part before it: "a[" against "ab" is
  // malformed, against "b" simply no match.
  if (!t.complete)
    return std::regex_match(w, std::wregex(t.regex + anyChar + L"*")) ? verdict::malformed
                                                                      : verdict::noMatch;
  return std::regex_match(w, std::wregex(t.regex)) ? verdict::match : verdict::noMatch;
}

// table[i][j]: the pattern elements from i against the path elements from j.
verdict referenceParts(const std::vector<std::string>& pattern,
                       const std::vector<std::string>& path) {
  const std::size_t P = pattern.size(), N = path.size();
  std::vector<std::vector<verdict>> table(P + 1, std::vector<verdict>(N + 1, verdict::noMatch));
  for (std::size_t j = 0; j <= N; ++j) table[P][j] = j == N ? verdict::match : verdict::noMatch;
  // Rows are filled from the last pattern element up, because row i reads only row i + 1.
  for (std::size_t i = P; i-- > 0;) {
    for (std::size_t j = 0; j <= N; ++j) {
      verdict& v = table[i][j];
      // "**" takes zero or more path elements: the first k whose remainder gives anything but
      // noMatch decides, a malformed verdict included. For {"**", "a"} against {"x", "a"}, k = 0
      // fails on x and k = 1 matches. A final "**" accepts whatever is left, even nothing.
      if (pattern[i] == "**") {
        v = i + 1 == P ? verdict::match : verdict::noMatch;
        for (std::size_t k = j; i + 1 < P && k <= N && v == verdict::noMatch; ++k)
          v = table[i + 1][k];
      } else if (j < N) {
        // With no path element left (j == N) the cell stays noMatch, even if the pattern element
        // is malformed. Otherwise a verdict other than match is final.
        v = referenceElement(pattern[i], path[j]);
        if (v == verdict::match) v = table[i + 1][j + 1];
      }
    }
  }
  return table[0][0];
}

// Any error counts as malformed; its text is not compared.
verdict verdictOf(const result<bool>& r) {
  if (!r) return verdict::malformed;
  return *r ? verdict::match : verdict::noMatch;
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  return out;
}

// clang-format off
const std::string patternTokens[] = {
    "a", "\u00e9", "*", "*", "*", "?", "[ab]", "[^a]", "[a-c]", "[!-b]", "[\u00e0-\u00ff]",
    "\\*", "\\a", "[", "]", "-", "^", "!", "\\", "[]", "[a-]", "[\\]]", "[c-a]", "[\xff]",
    "\xff", "[a\\-c]", "[^\\]-b]", "\xc3", "\xa9", "[^\u00e9]", "[^\u00e0-\u00ff]"};
const std::string nameChars[] = {
    "a", "b", "\u00e9", "\u00e9", "!", "-", "*", "]", "\xff", "\xc3", "\xa9", "^", "\\"};
// clang-format on

std::string randomElement(std::mt19937& rng, int maxTokens) {
  std::string e;
  for (int n = between(rng, 0, maxTokens); n > 0; --n) e += pick(rng, patternTokens);
  return e;
}
std::string randomName(std::mt19937& rng, int maxChars) {
  std::string e;
  for (int n = between(rng, 0, maxChars); n > 0; --n) e += pick(rng, nameChars);
  return e;
}

struct outcomeCounts {
  int malformed = 0, matches = 0;
  void add(verdict v) {
    // A bool adds 0 or 1; noMatch raises neither count.
    malformed += v == verdict::malformed;
    matches += v == verdict::match;
  }
};

TEST(FiltersProperty, ElementMatcherAgreesWithARegexModel) {
  outcomeCounts seen;
  for (unsigned seed = 1; seed <= 20000; ++seed) {
    std::mt19937 rng(seed);
    const std::string element = randomElement(rng, 4);
    const std::string name = randomName(rng, 4);
    const verdict want = referenceElement(element, name);
    ASSERT_EQ(verdictOf(matchElement(element, name)), want)
        << "seed " << seed << ": \"" << element << "\" vs \"" << name << '"';
    seen.add(want);
  }
  // The draw reaches every outcome often enough to mean something.
  EXPECT_GT(seen.malformed, 1000);
  EXPECT_GT(seen.matches, 1000);
}

TEST(FiltersProperty, PathMatcherAgreesWithATableModel) {
  outcomeCounts seen;
  for (unsigned seed = 1; seed <= 10000; ++seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> pattern(static_cast<std::size_t>(between(rng, 1, 4)));
    // randomElement can also produce "**" from two "*" tokens; the reference compares the text, so
    // it treats that alike. No token contains a slash, so the joined strings below split at the
    // same borders.
    for (std::string& e : pattern) e = between(rng, 0, 3) == 0 ? "**" : randomElement(rng, 2);
    std::vector<std::string> path(static_cast<std::size_t>(between(rng, 1, 4)));
    for (std::string& e : path) e = randomName(rng, 2);

    const std::vector<std::string_view> patternViews(pattern.begin(), pattern.end());
    const std::vector<std::string_view> pathViews(path.begin(), path.end());
    const verdict want = referenceParts(pattern, path);
    const std::string what =
        "seed " + std::to_string(seed) + ": \"" + join(pattern) + "\" vs \"" + join(path) + "\"";
    ASSERT_EQ(verdictOf(matchPathParts(patternViews, pathViews)), want) << what;
    // Only a pattern of one empty element joins to an empty string; for that one just
    // matchPathParts is compared.
    if (!join(pattern).empty()) {
      ASSERT_EQ(verdictOf(doublestarMatch(join(pattern), join(path))), want) << what;
    }
    seen.add(want);
  }
  EXPECT_GT(seen.malformed, 300);
  EXPECT_GT(seen.matches, 300);
}

}  // namespace
}  // namespace carve
