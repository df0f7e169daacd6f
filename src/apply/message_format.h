// Commit message formatting.
//
// Every commit message of the plan is given one shape before it is used: a
// subject line, one blank line, and body paragraphs separated by one blank
// line, each paragraph re-flowed into lines of at most 72 characters. The
// subject is kept as written (only trimmed). Lengths are counted in code
// points, an invalid UTF-8 byte counting as one. The functions are pure,
// cannot fail, and run in time linear in the size of their input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace carve {

// The greatest length, in characters, of a wrapped body line.
inline constexpr std::size_t commitWrapWidth = 72;

// The message reformatted: the trimmed subject, then "\n\n" and the body
// paragraphs wrapped at `commitWrapWidth` and joined by "\n\n". "\r\n" counts
// as a line break, a lone carriage return does not. Returns the empty string
// for a message of white space only; the result never begins or ends with
// white space.
std::string formatCommitMessage(std::string_view message);

// `message` without its NUL characters, everything else as it is. git ends a
// commit message at its first NUL, so the run drops them before formatting:
// the message printed is then the message committed.
std::string withoutNulCharacters(std::string_view message);

// The paragraphs of `body` (the lines after the subject, joined by "\n"):
// runs of non-blank lines, each line trimmed and the lines of one paragraph
// joined by one space. Blank lines only separate. Returns an empty list when
// no line is non-blank.
std::vector<std::string> splitParagraphs(std::string_view body);

// The words of `paragraph` (split at any Unicode white space) laid out
// greedily into lines of at most `width` characters, words joined by one
// space and lines by "\n". A word longer than `width` stands alone on its
// line, unbroken. Returns the empty string when there is no word.
std::string wrapParagraph(std::string_view paragraph, std::size_t width);

// The number of characters of `s` once its trailing white space is removed.
std::size_t visibleLen(std::string_view s);

}  // namespace carve
