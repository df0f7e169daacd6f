// The way a fuzz program reports a broken property: it names the property and
// where it was checked on stderr and aborts, which libFuzzer records as a
// crash and saves the input that caused it (crash-<sha1>).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string_view>

namespace carve::fuzz {

// Returns when `holds`; otherwise prints `property` and aborts.
inline void require(bool holds, const char* property,
                    std::source_location where = std::source_location::current()) {
  if (holds) return;
  std::fprintf(stderr, "property broken at %s:%u: %s\n", where.file_name(),
               static_cast<unsigned>(where.line()), property);
  std::abort();
}

// The fuzzer's input as text.
inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Whether `part` lies wholly inside `whole` (the same bytes, not a copy).
inline bool isSpanOf(std::string_view part, std::string_view whole) {
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(whole.data());
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(part.data());
  return at >= begin && at - begin <= whole.size() && part.size() <= whole.size() - (at - begin);
}

}  // namespace carve::fuzz
