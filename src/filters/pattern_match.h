// Matching of one repository path against one path pattern typed on the
// command line.
//
// Pattern and path are cut into elements at every `/` (also inside `[...]` or
// after `\`), keeping empty elements. A pattern element that is exactly `**`
// stands for any number of whole path elements, the fewest tried first; every
// other pattern element must match exactly one whole path element:
//
//   *        any run of characters, the empty run included (a run of `*` acts
//            as one; a leading `.` is not special)
//   ?        exactly one character
//   [items]  one character that an item covers; [^items] one that none covers
//            (`!` is an ordinary character). An item is a character c or a
//            range c-d of code points; `\` escapes a character in an item.
//   \c       the character c itself
//   other    itself, byte for byte
//
// Characters are UTF-8 sequences; a byte that does not begin a valid sequence
// is one character of its own, which no class item covers. An element is
// malformed when a class has no closing `]`, is empty, has an item that begins
// with an unescaped `-` or `]` or holds an invalid byte, or when the element
// ends in a lone `\`. A malformed element matches nothing; once the matcher
// reaches its malformed part it reports `malformedPatternText` as an error,
// which ends the whole match. Nothing here has side effects.
#pragma once

#include <span>
#include <string_view>

#include "common/error.h"

namespace carve {

// The text of the one error of this unit.
inline constexpr std::string_view malformedPatternText = "syntax error in pattern";

// Whether the whole path element `name` matches the pattern element `element`
// (neither holds a `/`). Fails with `malformedPatternText` when the match
// reaches a malformed part of the element, that is, when the element's part
// before it matches some beginning of `name`.
result<bool> matchElement(std::string_view element, std::string_view name);

// Whether the path elements match the pattern elements, `**` covering any
// number of whole elements (fewest first). The first error of the element
// matcher ends the match with that error.
result<bool> matchPathParts(std::span<const std::string_view> patternParts,
                            std::span<const std::string_view> pathParts);

// Whether `path` matches `pattern`, both trimmed of white space first and then
// split at every `/`. A pattern that is blank matches nothing, without error.
// Fails with `malformedPatternText` as matchPathParts does.
result<bool> doublestarMatch(std::string_view pattern, std::string_view path);

}  // namespace carve
