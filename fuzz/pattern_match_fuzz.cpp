// Fuzzes the path pattern matcher.
//
// The input is a pattern and a path, split at the first NUL byte or line
// feed (without one, the whole input is the pattern and also the path).
//
// Properties:
//  - matching ends, with a verdict or the malformed-pattern error and no
//    other error;
//  - the path's own elements, with every character the matcher treats as
//    special escaped, make a pattern that matches the path (unless the path
//    is blank, which no pattern matches);
//  - a pattern without special characters matches exactly the paths whose
//    elements are equal to its own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "filters/pattern_match.h"
#include "fuzz_check.h"
#include "text/utf8.h"

namespace {

using carve::fuzz::require;

constexpr std::string_view specials = "*?[\\";

// A pattern that matches `path` literally: each of * ? [ \ escaped.
std::string literalPattern(std::string_view path) {
  std::string out;
  for (char c : path) {
    if (specials.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = carve::fuzz::asText(data, size);
  const std::size_t cut = input.find_first_of(std::string_view("\0\n", 2));
  const std::string_view pattern = input.substr(0, cut);
  const std::string_view path = cut == input.npos ? input : input.substr(cut + 1);

  const carve::result<bool> verdict = carve::doublestarMatch(pattern, path);
  if (!verdict)
    require(verdict.error().message() == carve::malformedPatternText,
            "the only error is the malformed pattern");

  const std::string_view trimmedPattern = carve::text::trim(pattern);
  const std::string_view trimmedPath = carve::text::trim(path);
  if (trimmedPattern.find_first_of(specials) == std::string_view::npos) {
    require(verdict.has_value(), "a pattern without special characters is never malformed");
    require(*verdict == (!trimmedPattern.empty() && trimmedPattern == trimmedPath),
            "a plain pattern matches only the equal path");
  }

  if (trimmedPath.empty()) return 0;
  const carve::result<bool> self = carve::doublestarMatch(literalPattern(trimmedPath), path);
  require(self.has_value() && *self, "the escaped path matches itself");
  return 0;
}
