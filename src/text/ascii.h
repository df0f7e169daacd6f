// Small byte-level helpers every subsystem needs once: ASCII case folding,
// whole decimal numbers, hex digits read and written, and the FNV-1a hash.
//
// They look at bytes, never at UTF-8 characters: only 'A'..'Z' are folded,
// only '0'..'9' are digits, and the hash is over the bytes as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace carve::text {

// `c` with 'A'..'Z' made lower case; every other byte unchanged.
constexpr char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// `s` with 'A'..'Z' made lower case.
std::string asciiLower(std::string_view s);

// Whether `a` and `b` are equal once both are ASCII lower-cased.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Whether `s` begins with `prefix` once both are ASCII lower-cased.
bool startsWithIgnoringCase(std::string_view s, std::string_view prefix);

// The number `s` spells in decimal digits, all of `s` and nothing else (no
// sign, no blanks); nullopt when it does not, or when it overflows.
std::optional<std::size_t> readDecimal(std::string_view s);

// "2,000": `n` in decimal with its thousands separated by commas.
std::string groupThousands(std::uint64_t n);

// Reads the decimal digits at the front of `s` into `value` and removes
// them; false (nothing removed) when there are none or they overflow.
bool takeDecimal(std::string_view& s, std::size_t& value);

// FNV-1a, 32 bits: `h` mixed with the bytes of `bytes`. Start from
// `fnvStart`; the result can be mixed further.
inline constexpr std::uint32_t fnvStart = 2166136261u;
std::uint32_t fnv1a(std::string_view bytes, std::uint32_t h = fnvStart);

// Whether `c` is a hex digit: '0'..'9', 'a'..'f' or 'A'..'F'.
constexpr bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether `s` is one or more hex digits, of either case.
bool isHex(std::string_view s);

// Whether `s` is one or more lower-case hex digits, as git writes object ids.
bool isLowerHex(std::string_view s);

// The lower-case hex digit of the low four bits of `v`.
constexpr char hexDigit(unsigned v) {
  return "0123456789abcdef"[v & 0xf];
}

// The 8 lower-case hex digits of `h`.
std::string hex8(std::uint32_t h);

}  // namespace carve::text
