#include "text/terminal_safe.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "text/ascii.h"
#include "text/utf8.h"

namespace carve::text {
namespace {

// The ASCII bytes that pass as they are: the printable ones, line feed and
// tab. Every other byte below 0x80 is shown as an escape, and each byte from
// 0x80 up needs decoding first.
constexpr std::array<bool, 256> passingASCII = [] {
  std::array<bool, 256> passes{};
  for (int b = 0x20; b < 0x7f; ++b) passes[b] = true;
  passes['\n'] = passes['\t'] = true;
  return passes;
}();

bool isShownAsEscape(char32_t c) {
  return (c < 0x20 && c != '\n' && c != '\t') || (c >= 0x7f && c <= 0x9f) ||
         (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

// Writes `\x` and two hex digits (`digits` 2) or `\u` and four (`digits` 4)
// into `out`, which has room for six bytes; returns how many it wrote.
std::size_t formatEscape(char* out, char32_t c, int digits) {
  std::size_t n = 0;
  out[n++] = '\\';
  out[n++] = digits == 2 ? 'x' : 'u';
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    out[n++] = hexDigit(static_cast<unsigned>(c >> shift));
  return n;
}

// Gives `sink.append(data, size)` the safe form of `text`: runs of bytes that
// pass unchanged in one piece each, every escape in a piece of its own.
template <class Sink>
void writeSafe(std::string_view text, Sink& sink) {
  const char* const s = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0, run = 0;  // the bytes from `run` to `i` pass unchanged
  while (i < size) {
    while (i < size && passingASCII[static_cast<unsigned char>(s[i])]) ++i;
    if (i == size) break;
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t length = 1;
    char32_t shown = b;
    int digits = 2;
    if (b >= 0x80) {
      const decoded d = decodeAt(text, i);
      length = d.length;
      // A valid character is judged by its code point; a byte that is not
      // part of one, by its value: 0x80 to 0x9f alone are C1 controls to a
      // terminal that reads bytes, and are shown as escapes.
      const bool escaped = d.valid ? isShownAsEscape(d.codePoint) : b <= 0x9f;
      if (!escaped) {
        i += length;
        continue;
      }
      if (d.valid) {
        shown = d.codePoint;
        digits = 4;
      }
    }
    if (i > run) sink.append(s + run, i - run);
    char escape[6];
    sink.append(escape, formatEscape(escape, shown, digits));
    i += length;
    run = i;
  }
  if (size > run) sink.append(s + run, size - run);
}

struct stringSink {
  std::string& out;
  void append(const char* data, std::size_t size) { out.append(data, size); }
};

// Gathers small pieces and hands `target` them in larger writes; a piece at
// least as large as its room goes straight through. `ok` turns false for
// good once `target` refuses a write.
class stagedSink {
 public:
  explicit stagedSink(std::streambuf& target) : target_(target) {}
  ~stagedSink() { flush(); }
  stagedSink(const stagedSink&) = delete;
  stagedSink& operator=(const stagedSink&) = delete;

  void append(const char* data, std::size_t size) {
    if (used_ + size > stage_.size()) flush();
    if (size >= stage_.size()) {
      put(data, size);
      return;
    }
    std::memcpy(stage_.data() + used_, data, size);
    used_ += size;
  }

  bool flush() {
    if (used_ != 0) put(stage_.data(), used_);
    used_ = 0;
    return ok_;
  }

 private:
  void put(const char* data, std::size_t size) {
    if (!ok_) return;
    const auto n = static_cast<std::streamsize>(size);
    ok_ = target_.sputn(data, n) == n;
  }

  std::streambuf& target_;
  std::array<char, 1024> stage_;
  std::size_t used_ = 0;
  bool ok_ = true;
};

}  // namespace

std::string terminalSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  stringSink sink{out};
  writeSafe(text, sink);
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
  // What never got its last bytes is not valid UTF-8: each byte is judged
  // alone.
  if (!held_.empty()) {
    stagedSink sink(target_);
    writeSafe(held_, sink);
  }
  target_.pubsync();
}

bool terminalSafeBuffer::write(std::string_view piece) {
  // A short piece of text that passes as it is needs no staging: the
  // stream's single characters and small numbers.
  if (held_.empty() && piece.size() <= 8 && std::all_of(piece.begin(), piece.end(), [](char c) {
        return passingASCII[static_cast<unsigned char>(c)];
      })) {
    const auto n = static_cast<std::streamsize>(piece.size());
    return target_.sputn(piece.data(), n) == n;
  }
  stagedSink sink(target_);
  // Bytes held from the last write first: each held character is judged
  // with the bytes that now follow it.
  while (!held_.empty()) {
    std::string joined = held_;
    joined.append(piece.substr(0, 4));
    if (incompleteTail(joined) == joined.size()) {  // still not complete
      held_ = std::move(joined);
      return sink.flush();
    }
    const std::size_t length = decodeAt(joined, 0).length;
    writeSafe(std::string_view(joined).substr(0, length), sink);
    if (length >= held_.size()) {
      piece.remove_prefix(length - held_.size());
      held_.clear();
    } else {
      held_.erase(0, length);
    }
  }
  const std::size_t complete = piece.size() - incompleteTail(piece);
  held_.assign(piece.substr(complete));
  writeSafe(piece.substr(0, complete), sink);
  return sink.flush();
}

std::streamsize terminalSafeBuffer::xsputn(const char* s, std::streamsize n) {
  return write(std::string_view(s, static_cast<std::size_t>(n))) ? n : 0;
}

terminalSafeBuffer::int_type terminalSafeBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  return write(std::string_view(&ch, 1)) ? c : traits_type::eof();
}

int terminalSafeBuffer::sync() {
  // An incomplete sequence stays held: its next bytes may still come, and
  // written now it could not be judged with them.
  return target_.pubsync();
}

}  // namespace carve::text
