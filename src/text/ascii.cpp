/*
 * Implements the byte helpers without state or locale. The whole-string forms build on the
 * single-character ones in the header, and `readDecimal` is `takeDecimal` with the added demand
 * that nothing is left over.
 */
#include "text/ascii.h"

#include <algorithm>
#include <charconv>

namespace carve::text {

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = asciiLower(c);
  return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

bool startsWithIgnoringCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equalsIgnoringCase(s.substr(0, prefix.size()), prefix);
}

std::optional<std::size_t> readDecimal(std::string_view s) {
  std::size_t value = 0;
  // For "12a", takeDecimal takes 12 and leaves "a", so the result is nullopt.
  if (!takeDecimal(s, value) || !s.empty()) return std::nullopt;
  return value;
}

std::string groupThousands(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in when the digits left are a multiple of three: 1234567 gets one at i = 1 (6
    // left) and i = 4 (3 left). The test for 0 keeps 123456 from starting with one.
    if (i != 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

bool takeDecimal(std::string_view& s, std::size_t& value) {
  if (s.empty() || s.front() < '0' || s.front() > '9') return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // On overflow from_chars leaves `value` as it was, and `s` is not yet shortened.
  if (ec != std::errc()) return false;
  s.remove_prefix(static_cast<std::size_t>(end - s.data()));
  return true;
}

bool isHex(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), isHexDigit);
}

bool isLowerHex(std::string_view s) {
  return isHex(s) && std::none_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'F'; });
}

std::uint32_t fnv1a(std::string_view bytes, std::uint32_t h) {
  for (char c : bytes) {
    // Without the cast, a byte above 0x7F would be sign-extended where char is signed, changing
    // the upper 24 bits of the hash too.
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

std::string hex8(std::uint32_t h) {
  std::string out(8, '0');
  // Fills from the right, lowest four bits first; 0x1f gives "0000001f".
  for (int i = 7; i >= 0; --i, h >>= 4) out[static_cast<std::size_t>(i)] = hexDigit(h);
  return out;
}

}  // namespace carve::text
