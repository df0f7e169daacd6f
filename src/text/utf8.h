// UTF-8 text helpers shared by every subsystem.
//
// Text is a byte string that is usually, but not always, valid UTF-8. A byte
// that does not begin a valid sequence (a stray continuation byte, an overlong
// form, a surrogate, a truncated sequence) counts as one character on its own
// and is never white space. White space is the Unicode White_Space set:
// U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace carve::text {

inline constexpr char32_t replacementCharacter = 0xFFFD;

// One decoded character: its code point (U+FFFD for an invalid byte) and the
// number of bytes it took (1 for an invalid byte).
struct decoded {
  char32_t codePoint;
  std::size_t length;
  bool valid;
};

// Decodes the character that starts at `pos` (pos < s.size()).
decoded decodeAt(std::string_view s, std::size_t pos);

// The number of bytes of the UTF-8 sequence that `lead` begins: 1 for
// ASCII, 2 to 4 for a lead byte, 0 for a byte that begins none.
std::size_t sequenceLength(unsigned char lead);

// Whether the code point has the Unicode White_Space property.
bool isWhiteSpace(char32_t c);

// The text without its leading and trailing white space.
std::string_view trim(std::string_view s);
std::string_view trimRight(std::string_view s);

// Whether the text is empty once trimmed.
inline bool isBlank(std::string_view s) {
  return trim(s).empty();
}

// The number of characters (code points, an invalid byte counting as one).
std::size_t countCharacters(std::string_view s);

// Whether every byte of the text is part of a valid UTF-8 sequence.
bool isValidUTF8(std::string_view s);

// Appends the UTF-8 encoding of a code point.
void appendUTF8(std::string& out, char32_t c);

}  // namespace carve::text
