/*
 * Decodes, checks, counts, trims and encodes UTF-8 held in plain bytes. The functions that walk a
 * text rely on decodeAt, whose length is at least 1 even for bad input, so adding it moves them
 * forward. trim walks forward from the start and leaves the other end to trimRight, which finds
 * each character backwards through whiteSpaceEndingAt.
 */
#include "text/utf8.h"

namespace carve::text {

std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 could only begin overlong forms, and leads above 0xF4 only values beyond
  // U+10FFFF, so both ranges fall through to 0.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

decoded decodeAt(std::string_view s, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return {b0, 1, true};
  const std::size_t length = sequenceLength(b0);
  if (length == 0) return {replacementCharacter, 1, false};
  // Both tables are indexed by sequence length; lengths 0 and 1 have returned by now, so their
  // entries are fillers.
  static constexpr unsigned char leadBits[] = {0, 0, 0x1F, 0x0F, 0x07};
  static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  const std::size_t need = length - 1;
  char32_t cp = b0 & leadBits[length];
  const char32_t min = smallest[length];
  if (s.size() - pos <= need) return {replacementCharacter, 1, false};
  for (std::size_t i = 1; i <= need; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return {replacementCharacter, 1, false};
    // For E2 82 AC, `cp` goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  // Well-formed bytes can still carry a forbidden value: E0 80 80 gives 0, below the minimum
  // 0x800; ED A0 80 gives the surrogate 0xD800; F4 90 80 80 gives 0x110000.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return {replacementCharacter, 1, false};
  return {cp, need + 1, true};
}

bool isWhiteSpace(char32_t c) {
  if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || c == 0x20;
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

namespace {

// Length of the white-space character that ends at `end` (exclusive), or 0.
std::size_t whiteSpaceEndingAt(std::string_view s, std::size_t end) {
  // A white-space character is at most three bytes long.
  for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
    const std::size_t start = end - len;
    const auto b = static_cast<unsigned char>(s[start]);
    if ((b & 0xC0) == 0x80) continue;  // continuation byte: look further back
    const decoded d = decodeAt(s, start);
    // The length must match as well: in C2 A0 80 the lead is found three bytes back but its
    // character takes two, so the stray 80 ends the text and nothing is trimmed.
    return (d.valid && d.length == len && isWhiteSpace(d.codePoint)) ? len : 0;
  }
  return 0;
}

}  // namespace

std::string_view trimRight(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    const std::size_t len = whiteSpaceEndingAt(s, end);
    if (len == 0) break;
    end -= len;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    const decoded d = decodeAt(s, start);
    if (!d.valid || !isWhiteSpace(d.codePoint)) break;
    start += d.length;
  }
  return trimRight(s.substr(start));
}

std::size_t countCharacters(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < s.size(); ++count) {
    const auto b = static_cast<unsigned char>(s[pos]);
    pos += b < 0x80 ? 1 : decodeAt(s, pos).length;
  }
  return count;
}

void appendUTF8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool isValidUTF8(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    const decoded d = decodeAt(s, pos);
    if (!d.valid) return false;
    pos += d.length;
  }
  return true;
}

}  // namespace carve::text
