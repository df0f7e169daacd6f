/*
 * Runs the pattern matcher through tables of pattern, path and wanted outcome, at three levels:
 * whole paths through doublestarMatch, one element through matchElement, and ready-made element
 * lists through matchPathParts. Each row ends in expectOutcome, which tells a match, a plain no
 * and an error apart, since a malformed pattern must not pass as a quiet no. Failure messages
 * quote the pattern and path, so a row can be found without its position in the table.
 */
#include "filters/pattern_match.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace carve {
namespace {

// The three states a result<bool> can hold: true, false, or an error in place of a value.
enum outcome { match, noMatch, malformed };

std::string describe(const result<bool>& r) {
  if (!r) return "error: " + r.error().message();
  return *r ? "match" : "no match";
}

// Returns void because ASSERT_FALSE leaves the function with a bare return, which a function with
// a return value would not compile.
void expectOutcome(const result<bool>& r, outcome want, const std::string& what) {
  switch (want) {
    // The r && test comes before *r, so an error is reported as a failed expectation and its
    // missing value is not read.
    case match:
      EXPECT_TRUE(r && *r) << what << " -> " << describe(r);
      break;
    case noMatch:
      EXPECT_TRUE(r && !*r) << what << " -> " << describe(r);
      break;
    case malformed:
      // An assertion rather than an expectation: the next line reads r.error(), which exists only
      // when r holds no value.
      ASSERT_FALSE(r.has_value()) << what << " -> " << describe(r);
      EXPECT_EQ(r.error().message(), "syntax error in pattern") << what;
      break;
  }
}

// For the matchElement tables, path holds the name of a single element.
struct caseRow {
  std::string pattern;
  std::string path;
  outcome want;
};

TEST(DoublestarMatch, FollowsThePatternTable) {
  const caseRow rows[] = {
      {"**", ".", match},
      {"**", "a", match},
      {"**", "a/b/c", match},
      {"src/**", "src", match},
      {"src/**", "src/a", match},
      {"src/**", "src/a/b", match},
      {"src/**", "srcx", noMatch},
      {"**/*.go", "a.go", match},
      {"**/*.go", "x/y/a.go", match},
      {"**/*.go", "x/y/a.c", noMatch},
      {"**.go", "a.go", match},
      {"**.go", "x/a.go", noMatch},
      {"a/**/b", "a/b", match},
      {"a/**/b", "a/x/b", match},
      {"a/**/b", "a/x/y/b", match},
      {"a/**/b", "a/x/c", noMatch},
      {"*", "README", match},
      {"*", ".env", match},
      {"*", "src/a", noMatch},
      {"src/?.c", "src/a.c", match},
      {"src/?.c", "src/ab.c", noMatch},
      {"src/?.c", "src/.c", noMatch},
      {"[^a]*", "bx", match},
      {"[^a]*", "ax", noMatch},
      {"[!a]", "!", match},
      {"[!a]", "a", match},
      {"[!a]", "b", noMatch},
      {"[!a]", "!a", noMatch},
      {"[a-c]x", "bx", match},
      {"[a-c]x", "dx", noMatch},
      {"[a\\-c]x", "-x", match},
      {"[a\\-c]x", "cx", match},
      {"[a\\-c]x", "bx", noMatch},
      {"\\*", "*", match},
      {"\\*", "a", noMatch},
      {"\\*", "**", noMatch},
      // A `/` splits first: what is left of these patterns is malformed.
      {"[/]", "[/]", malformed},
      {"[/]", "a", malformed},
      {"a\\/b", "a/b", malformed},
      {"a\\/b", "a\\/b", malformed},
      {"/src/*", "/src/a", match},
      {"/src/*", "src/a", noMatch},
      // Blank patterns match nothing and report nothing.
      {"", "a", noMatch},
      {" \t\u3000", ".", noMatch},
      // Pattern and path are trimmed.
      {" src/*.go\n", "\u00a0src/a.go ", match},
  };
  for (const caseRow& r : rows)
    expectOutcome(doublestarMatch(r.pattern, r.path), r.want, r.pattern + " vs " + r.path);
}

TEST(DoublestarMatch, KeepsEmptyElements) {
  const caseRow rows[] = {
      {"a//b", "a//b", match}, {"a/*/b", "a//b", match}, {"a/b", "a//b", noMatch},
      {"a/*", "a/", match},    {"a/**", "a/", match},    {"*/a", "/a", match},
      {"**/b", "a//b", match}, {"a/", "a", noMatch},     {"a/?", "a/", noMatch},
  };
  for (const caseRow& r : rows)
    expectOutcome(doublestarMatch(r.pattern, r.path), r.want, r.pattern + " vs " + r.path);
}

// The pattern must use up the whole name: a*b*c refuses axxbyyca because an a follows the last c.
// In [ab-de] the items are a, the range b to d, and e, so c and e match but f does not. Ranges go
// by code point: `]` is 0x5D, `_` 0x5F and `a` 0x61, so [\]-a] covers `_`, and the reverse order
// covers nothing.
TEST(MatchElement, HandlesStarsEscapesAndClasses) {
  const caseRow rows[] = {
      {"*", "", match},
      {"***", "", match},
      {"a*b*c", "axxbyyc", match},
      {"a*b*c", "axxbyyca", noMatch},
      {"*a*a*a", "aaaa", match},
      {"*ab", "aab", match},
      {"?", "", noMatch},
      {"\\a", "a", match},
      {"\\\\", "\\", match},
      {"\\[", "[", match},
      {"\\?", "a", noMatch},
      {"[[]", "[", match},
      {"[\\]]", "]", match},
      {"[\\^a]", "^", match},
      {"[a^]", "^", match},
      {"[^^]", "^", noMatch},
      {"[a-c-]", "b", malformed},
      {"[ab-de]", "c", match},
      {"[ab-de]", "e", match},
      {"[ab-de]", "f", noMatch},
      {"[c-a]", "b", noMatch},  // a reversed range covers nothing
      {"[\\a-\\c]", "b", match},
      {"[\\]-a]", "_", match},
      {"[a-\\]]", "_", noMatch},
      {"[*]", "*", match},
      {"[*]", "a", noMatch},
      {"a", "A", noMatch},
  };
  for (const caseRow& r : rows)
    expectOutcome(matchElement(r.pattern, r.path), r.want, r.pattern + " vs " + r.path);
}

TEST(MatchElement, TakesCharactersAsUTF8) {
  const caseRow rows[] = {
      {"?", "\u00e9", match},
      {"??", "\u00e9", noMatch},
      {"?", "\U0001F600", match},
      {"[\u00e9-\u00fc]", "\u00f6", match},
      {"[\u00e9-\u00fc]", "o", noMatch},
      {"[^\u00e9]", "\u00e9", noMatch},
      {"*[^\u00e9]", "\u00e9", noMatch},  // `*` never splits a character
      {"\u00e9*", "\u00e9t\u00e9", match},
      // An invalid byte is one character, matched by itself, `?` and
      // negated classes, and covered by no item.
      {"?", "\xff", match},
      {"??", "\xc3", noMatch},
      {"[^a]", "\xff", match},
      {"[\ufffd]", "\xff", noMatch},
      {"[^\ufffd]", "\xff", match},
      {"\xff", "\xff", match},
      {"\xc3", "\u00e9", noMatch},   // a lone lead byte is not the sequence
      {"*\xa9", "\u00e9", noMatch},  // nor is a continuation byte
      {"\u00e9", "\xc3\xa9", match},
      {"\\\u00e9", "\u00e9", match},
  };
  for (const caseRow& r : rows)
    expectOutcome(matchElement(r.pattern, r.path), r.want, r.pattern + " vs " + r.path);
}

// Reaching a broken part is an error even when the name is already used up: a[ against a consumes
// the a, then meets the open class. With b[ the first character fails, so the class is not looked
// at.
TEST(MatchElement, ReportsAMalformedPartOnceReached) {
  const caseRow rows[] = {
      {"[", "", malformed},
      {"[", "a", malformed},
      {"[ab", "a", malformed},
      {"[]", "a", malformed},
      {"[^]", "a", malformed},
      {"[]a]", "]", malformed},
      {"[-a]", "-", malformed},
      {"[a-]", "a", malformed},
      {"[a--]", "a", malformed},
      {"[\xff]", "\xff", malformed},
      {"[a-\xff]", "a", malformed},
      {"[\\\xff]", "a", malformed},
      {"[a\\", "a", malformed},
      {"\\", "", malformed},
      {"a\\", "a", malformed},
      {"a\\", "ab", malformed},
      {"*\\", "abc", malformed},
      {"a[", "a", malformed},
      {"*b[", "abc", malformed},
      // What cannot reach the malformed part is simply no match.
      {"b[", "a", noMatch},
      {"*x[", "abc", noMatch},
      {"?[", "", noMatch},
      {"b\\", "a", noMatch},
  };
  for (const caseRow& r : rows)
    expectOutcome(matchElement(r.pattern, r.path), r.want, r.pattern + " vs " + r.path);
}

TEST(DoublestarMatch, EndsTheSearchAtTheFirstError) {
  const caseRow rows[] = {
      {"**/[", "a/b", malformed},   // tried at once against a
      {"**/b[", "a/b", malformed},  // reached when ** has skipped a
      {"**/b[", "a/c", noMatch},    // never reached
      {"**/x/[", "a/b", noMatch},      {"**/a/[", "a/b", malformed},
      {"x/[", "y/z", noMatch},  // the first element already fails
      {"[/x", "y", malformed},         {"**/**/[", "a", malformed},
      {"src/[a", "src/[a", malformed},
  };
  for (const caseRow& r : rows)
    expectOutcome(doublestarMatch(r.pattern, r.path), r.want, r.pattern + " vs " + r.path);
}

// Here the caller has done the splitting, so the lists go in without any trimming or blank-pattern
// rule to pass through first.
TEST(MatchPathParts, TakesElementLists) {
  const std::string_view pattern[] = {"**", "*.go"};
  const std::string_view deep[] = {"a", "b", "c.go"};
  const std::string_view other[] = {"a", "b", "c.c"};
  expectOutcome(matchPathParts(pattern, deep), match, "deep");
  expectOutcome(matchPathParts(pattern, other), noMatch, "other");
  // Running out of pattern is a match only when the path has run out too; the next line has path
  // elements left over.
  expectOutcome(matchPathParts({}, {}), match, "both empty");
  expectOutcome(matchPathParts({}, deep), noMatch, "no pattern");
  // first(1) cuts the list down to `**`, which must accept a path of no elements at all.
  expectOutcome(matchPathParts(std::span(pattern).first(1), {}), match, "** alone");
}

}  // namespace
}  // namespace carve
