// Fuzzes the cleaning of repository paths.
//
// Properties of cleanPath (and of normalizeRepoPath, which trims first):
//  - cleaning a cleaned path changes nothing;
//  - the result is never empty, never starts with "./", has no empty or "."
//    element (but for the whole result "." or "/") and no ".." that could
//    be removed (after another element, or after the root);
//  - a relative path stays relative and a rooted path stays rooted.
// normalizeRepoPath is not idempotent and is not checked for it: dropping a
// final "/" can uncover white space ("a /" gives "a ", which gives "a").
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "filters/path_filters.h"
#include "fuzz_check.h"
#include "text/repo_path.h"
#include "text/utf8.h"

namespace {

using carve::fuzz::require;

void checkClean(std::string_view path, const std::string& cleaned) {
  require(carve::text::cleanPath(cleaned) == cleaned, "cleaning is idempotent");
  require(!cleaned.empty(), "the result is never empty");
  require(!cleaned.starts_with("./"), "the result never starts with ./");
  const bool rooted = !path.empty() && path.front() == '/';
  require(cleaned.starts_with('/') == rooted, "rooted stays rooted, relative stays relative");
  if (cleaned == "." || cleaned == "/") return;

  std::string_view rest = cleaned;
  if (rooted) rest.remove_prefix(1);
  bool sawName = false;  // an element other than ".." came before
  for (std::size_t start = 0;;) {
    const std::size_t end = rest.find('/', start);
    const std::string_view element = rest.substr(start, end == rest.npos ? rest.npos : end - start);
    require(!element.empty(), "no empty element");
    require(element != ".", "no . element");
    if (element == "..") {
      require(!rooted, "no .. after the root");
      require(!sawName, "no .. after another element");
    } else {
      sawName = true;
    }
    if (end == rest.npos) break;
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = carve::fuzz::asText(data, size);
  checkClean(input, carve::text::cleanPath(input));
  const std::string_view trimmed = carve::text::trim(input);
  const std::string normalized = carve::normalizeRepoPath(input);
  require(normalized == carve::text::cleanPath(trimmed),
          "normalizing is cleaning the trimmed path");
  checkClean(trimmed, normalized);
  return 0;
}
