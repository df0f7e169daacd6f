/*
 * Makes outside text fit for quoting inside a message, by shortening it and, for names, escaping
 * it. Both public functions cut at cutAt's position and append lengthNote with the size of the
 * uncut text. quotedName cuts before it escapes, so its limit counts bytes of the name and the
 * quoted result can be longer.
 */
#include "text/excerpt.h"

#include "text/utf8.h"

namespace carve::text {
namespace {

constexpr char hexDigits[] = "0123456789abcdef";

// The length of the longest start of `text` that is at most `limit` bytes
// and does not end inside a UTF-8 character.
std::size_t cutAt(std::string_view text, std::size_t limit) {
  // With `limit` 4, "abcé" gives 3: the two-byte last character would end at 5.
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t next = end + decodeAt(text, end).length;
    if (next > limit) break;
    end = next;
  }
  return end;
}

std::string lengthNote(std::size_t bytes) {
  return "\u2026(" + std::to_string(bytes) + " bytes)";
}

bool shownAsEscape(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
         (c != ' ' && isWhiteSpace(c));
}

void appendEscaped(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const decoded d = decodeAt(text, i);
    const auto byte = static_cast<unsigned char>(text[i]);
    const char32_t c = d.codePoint;
    // Validity must be tested first: an invalid byte decodes to U+FFFD, which no later branch
    // escapes.
    if (!d.valid || c == 0x7F || (c < 0x20 && c != '\t' && c != '\n' && c != '\r')) {
      out += "\\x";
      out += hexDigits[byte >> 4];
      out += hexDigits[byte & 0xF];
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (c == '\t' || c == '\n' || c == '\r') {
      out += c == '\t' ? "\\t" : c == '\n' ? "\\n" : "\\r";
    } else if (shownAsEscape(c)) {
      out += "\\u";
      // Four digits are enough, as shownAsEscape accepts nothing above U+3000.
      for (int shift = 12; shift >= 0; shift -= 4) out += hexDigits[(c >> shift) & 0xF];
    } else {
      out.append(text.substr(i, d.length));
    }
    i += d.length;
  }
}

}  // namespace

std::string excerpt(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::string out(text.substr(0, cutAt(text, limit)));
  out += lengthNote(text.size());
  return out;
}

std::string quotedName(std::string_view name, std::size_t limit) {
  const bool cut = name.size() > limit;
  std::string out = "\"";
  appendEscaped(out, cut ? name.substr(0, cutAt(name, limit)) : name);
  out += '"';
  if (cut) out += lengthNote(name.size());
  return out;
}

}  // namespace carve::text
