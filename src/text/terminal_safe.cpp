#include "text/terminal_safe.h"

#include "text/utf8.h"

namespace carve::text {
namespace {

constexpr char hexDigits[] = "0123456789abcdef";

bool isShownAsEscape(char32_t c) {
  return (c < 0x20 && c != '\n' && c != '\t') || (c >= 0x7f && c <= 0x9f) ||
         (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

// Appends `\x` and two hex digits for an ASCII control, `\u` and four for
// any other code point.
void appendEscape(std::string& out, char32_t c) {
  const int digits = c < 0x80 ? 2 : 4;
  out += '\\';
  out += c < 0x80 ? 'x' : 'u';
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += hexDigits[(c >> shift) & 0xf];
}

}  // namespace

std::string terminalSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (isShownAsEscape(b))
        appendEscape(out, b);
      else
        out += static_cast<char>(b);
      ++i;
      continue;
    }
    const decoded d = decodeAt(text, i);
    if (d.valid && isShownAsEscape(d.codePoint))
      appendEscape(out, d.codePoint);
    else
      out.append(text.substr(i, d.length));  // an invalid byte passes alone
    i += d.length;
  }
  return out;
}

std::size_t incompleteTail(std::string_view text) {
  for (std::size_t k = 1; k <= 3 && k <= text.size(); ++k) {
    const auto b = static_cast<unsigned char>(text[text.size() - k]);
    if ((b & 0xc0) == 0x80) continue;  // a continuation byte: the lead is further back
    return k < sequenceLength(b) ? k : 0;
  }
  return 0;
}

terminalSafeBuffer::~terminalSafeBuffer() {
  // What never got its last bytes is invalid UTF-8, which passes unchanged.
  if (!held_.empty()) target_.sputn(held_.data(), static_cast<std::streamsize>(held_.size()));
  target_.pubsync();
}

std::streamsize terminalSafeBuffer::xsputn(const char* s, std::streamsize n) {
  std::string joined;
  std::string_view piece(s, static_cast<std::size_t>(n));
  if (!held_.empty()) {
    joined = std::move(held_);
    joined.append(piece);
    piece = joined;
  }
  const std::size_t complete = piece.size() - incompleteTail(piece);
  held_.assign(piece.substr(complete));
  const std::string shown = terminalSafe(piece.substr(0, complete));
  const auto size = static_cast<std::streamsize>(shown.size());
  return target_.sputn(shown.data(), size) == size ? n : 0;
}

terminalSafeBuffer::int_type terminalSafeBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

int terminalSafeBuffer::sync() {
  // An incomplete sequence stays held: its next bytes may still come, and
  // written now it could not be judged with them.
  return target_.pubsync();
}

}  // namespace carve::text
