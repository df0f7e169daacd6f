/*
 * Cuts text into views at a separator byte, with splitTerminated adjusting its input and leaving
 * the cutting to split, and joins lists for messages.
 */
#include "text/split.h"

namespace carve::text {

std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t end; (end = s.find(separator, start)) != std::string_view::npos; start = end + 1)
    pieces.push_back(s.substr(start, end - start));
  pieces.push_back(s.substr(start));
  return pieces;
}

std::vector<std::string_view> splitTerminated(std::string_view s, char terminator) {
  // split would turn "" into one empty piece.
  if (s.empty()) return {};
  // One terminator goes, not a run of them: "a\n\n" still gives "a" and "".
  if (s.back() == terminator) s.remove_suffix(1);
  return split(s, terminator);
}

std::string joinBounded(const std::vector<std::string>& items, std::size_t shown) {
  std::string out;
  for (std::size_t i = 0; i < items.size() && i < shown; ++i) {
    if (i > 0) out += ", ";
    out += items[i];
  }
  if (items.size() > shown) out += " and " + std::to_string(items.size() - shown) + " more";
  return out;
}

}  // namespace carve::text
