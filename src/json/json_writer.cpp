// The JSON writer: escaped strings, compacted raw values and numbers.

#include <charconv>
#include <cmath>

#include "json/json.h"
#include "text/ascii.h"
#include "text/utf8.h"

namespace carve::json {

namespace {

void appendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += text::hexDigit(code >> shift);
}

// Whether an ASCII byte needs an escape in a written string.
constexpr bool needsEscape(unsigned char b) {
  return b < 0x20 || b == '"' || b == '\\' || b == '<' || b == '>' || b == '&';
}

// Whether the three bytes at `pos` are U+2028 or U+2029.
bool isLineOrParagraphSeparator(std::string_view s, std::size_t pos) {
  return pos + 2 < s.size() && static_cast<unsigned char>(s[pos]) == 0xE2 &&
         static_cast<unsigned char>(s[pos + 1]) == 0x80 &&
         (static_cast<unsigned char>(s[pos + 2]) == 0xA8 ||
          static_cast<unsigned char>(s[pos + 2]) == 0xA9);
}

// The bytes that end a run of unchanged bytes in compaction.
bool changesInString(char c) {
  return c == '"' || c == '\\' || c == '<' || c == '>' || c == '&' || c == '\xE2';
}
bool changesOutsideString(char c) {
  return c == '"' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Whether a character that the standard escapes leave alone is escaped for a
// terminal: DEL, the C1 controls and the bidirectional overrides and
// isolates, which a terminal would act on or reorder text by.
constexpr bool actedOnByATerminal(char32_t c) {
  return (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Appends `s` escaped as the text between a JSON string's quotes.
void writeStringContent(std::string& out, std::string_view s, stringEscapes escapes) {
  const bool forTerminal = escapes == stringEscapes::terminal;
  std::size_t pos = 0;
  while (pos < s.size()) {
    // Copy the longest run that needs no change in one go.
    std::size_t run = pos;
    while (run < s.size()) {
      const auto b = static_cast<unsigned char>(s[run]);
      if (b >= 0x7F || needsEscape(b)) break;
      ++run;
    }
    out.append(s.substr(pos, run - pos));
    pos = run;
    if (pos >= s.size()) break;
    const auto b = static_cast<unsigned char>(s[pos]);
    if (b == 0x7F) {
      if (forTerminal)
        appendUnicodeEscape(out, b);
      else
        out += static_cast<char>(b);
      ++pos;
      continue;
    }
    if (b < 0x80) {
      switch (b) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        default:
          appendUnicodeEscape(out, b);
          break;  // other controls, < > &
      }
      ++pos;
      continue;
    }
    const text::decoded d = text::decodeAt(s, pos);
    if (!d.valid)
      out += "\\ufffd";
    else if (d.codePoint == 0x2028 || d.codePoint == 0x2029 ||
             (forTerminal && actedOnByATerminal(d.codePoint)))
      appendUnicodeEscape(out, static_cast<unsigned>(d.codePoint));
    else
      out.append(s.substr(pos, d.length));
    pos += d.length;
  }
}

}  // namespace

void writeString(std::string& out, std::string_view s, stringEscapes escapes) {
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  writeStringContent(out, s, escapes);
  out += '"';
}

status writeCompactRaw(std::string& out, std::string_view raw) {
  if (auto st = document::validate(raw); !st) return st;
  out.reserve(out.size() + raw.size());
  bool inString = false;
  std::size_t pos = 0;
  while (pos < raw.size()) {
    // Copy the longest run that stays as it is in one go.
    std::size_t run = pos;
    if (inString) {
      while (run < raw.size() && !changesInString(raw[run])) ++run;
    } else {
      while (run < raw.size() && !changesOutsideString(raw[run])) ++run;
    }
    out.append(raw.substr(pos, run - pos));
    pos = run;
    if (pos >= raw.size()) break;
    const char c = raw[pos];
    if (!inString) {
      if (c == '"') {
        out += c;
        inString = true;
      }  // else white space between tokens, dropped
      ++pos;
      continue;
    }
    switch (c) {
      case '"':
        inString = false;
        out += c;
        ++pos;
        break;
      case '\\':  // an escape is copied as it stands
        out += c;
        out += raw[pos + 1];
        pos += 2;
        break;
      case '<':
      case '>':
      case '&':
        appendUnicodeEscape(out, static_cast<unsigned char>(c));
        ++pos;
        break;
      default:  // the first byte of U+2028 or U+2029, or of another character
        if (isLineOrParagraphSeparator(raw, pos)) {
          appendUnicodeEscape(out, raw[pos + 2] == '\xA8' ? 0x2028 : 0x2029);
          pos += 3;
        } else {
          out += c;
          ++pos;
        }
        break;
    }
  }
  return {};
}

void writeNumber(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, d);
  out.append(buf, r.ptr);
}

}  // namespace carve::json
