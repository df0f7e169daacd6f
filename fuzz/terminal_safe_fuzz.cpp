// Text made safe for a terminal: nothing a terminal acts on is left (no C0
// control but line feed and tab, no DEL, no C1 control or bidirectional
// override or isolate, no lone byte 0x80 to 0x9f), making safe twice changes nothing more, and the
// stream buffer writes the same bytes whatever pieces the text comes in.
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>

#include "fuzz_check.h"
#include "text/terminal_safe.h"
#include "text/utf8.h"

namespace {

bool actedOn(char32_t c) {
  return (c < 0x20 && c != '\n' && c != '\t') || (c >= 0x7f && c <= 0x9f) ||
         (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using carve::fuzz::require;
  using namespace carve::text;
  const std::string_view text = carve::fuzz::asText(data, size);
  const std::string safe = terminalSafe(text);
  for (std::size_t i = 0; i < safe.size();) {
    const decoded d = decodeAt(safe, i);
    require(!d.valid || !actedOn(d.codePoint), "nothing a terminal acts on is left");
    const auto b = static_cast<unsigned char>(safe[i]);
    require(d.valid || b < 0x80 || b > 0x9f, "no lone byte 0x80 to 0x9f is left");
    i += d.length;
  }
  require(terminalSafe(safe) == safe, "making safe twice changes nothing more");

  // The text in pieces, cut where its bytes say.
  std::ostringstream target;
  {
    terminalSafeBuffer buffer(*target.rdbuf());
    std::ostream out(&buffer);
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t n = 1 + static_cast<unsigned char>(text[at]) % 5;
      out << text.substr(at, n);
      if (n == 3) out << std::flush;
      at += n;
    }
  }
  require(target.str() == safe, "pieces are written as the whole text");
  return 0;
}
