// Texts from outside quoted inside one line of a message.
//
// An error line may name a command's arguments, a file or a service's
// answer, any of which can be megabytes long; and a file name can hold
// white space at its ends or bytes that are not UTF-8, which a line shows
// only ambiguously. `excerpt` keeps a long text to its first bytes and says
// how long it was; `quotedName` writes a name between double quotes with
// every byte that would not show as itself escaped, so that two different
// names never look alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace carve::text {

// How many bytes of an argument an error line quotes.
inline constexpr std::size_t excerptBytes = 200;

// `text` itself when it is at most `limit` bytes long; otherwise its first
// bytes, at most `limit` of them and never half a UTF-8 character, then
// "…(N bytes)" with N the length of the whole text:
// excerpt(269012 × "a") is 200 × "a" followed by "…(269012 bytes)".
std::string excerpt(std::string_view text, std::size_t limit = excerptBytes);

// `name` between double quotes, shown byte for byte: `"` and `\` as `\"`
// and `\\`; tab, line feed and carriage return as `\t`, `\n` and `\r`; other
// control characters, DEL and bytes that are not valid UTF-8 as `\x` and two
// lower-case hex digits; white space other than the plain blank, the C1
// controls and the bidirectional overrides and isolates as `\u` and four
// hex digits. Everything else passes as it is. Names longer than `limit`
// bytes are cut as `excerpt` cuts them, "…(N bytes)" after the quote.
std::string quotedName(std::string_view name, std::size_t limit = excerptBytes);

}  // namespace carve::text
