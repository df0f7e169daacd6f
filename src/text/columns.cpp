/*
 * Measures or cuts text by walking it one decoded character at a time. `decodeAt` yields the
 * character at a byte offset, `columnsOf` turns it into a width of 0, 1 or 2 from the two tables,
 * and the offset then advances by the decoded length. Both loops rely on that length being at
 * least 1 to reach the end.
 */
#include "text/columns.h"

#include "text/utf8.h"

namespace carve::text {
namespace {

struct range {
  char32_t first, last;
};

// Characters that take no column of their own.
constexpr range zeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A},
    {0x064B, 0x065F}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x1AB0, 0x1AFF},
    {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x2060, 0x2064}, {0x20D0, 0x20FF},
    {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

// Characters that take two columns.
constexpr range doubleWidth[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},
    {0x26C4, 0x26C5},   {0x2705, 0x2705},   {0x2728, 0x2728},   {0x274C, 0x274C},
    {0x2753, 0x2755},   {0x2795, 0x2797},   {0x2E80, 0x303E},   {0x3041, 0x33FF},
    {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},
    {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251}, {0x1F300, 0x1F64F},
    {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Both ends of a range count as inside. The scan is linear, so the order of the entries does not
// matter.
template <std::size_t n>
bool in(const range (&table)[n], char32_t c) {
  for (const range& r : table)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

std::size_t columnsOf(const decoded& d) {
  // Validity is tested first, so an invalid byte never reaches the tables. Neither table has an
  // entry below 0x300, which lets ASCII and Latin text skip both scans; an entry added below that
  // would have no effect.
  if (!d.valid || d.codePoint < 0x300) return 1;
  if (in(zeroWidth, d.codePoint)) return 0;
  return in(doubleWidth, d.codePoint) ? 2 : 1;
}

}  // namespace

std::size_t displayColumns(std::string_view text) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < text.size();) {
    const decoded d = decodeAt(text, i);
    columns += columnsOf(d);
    i += d.length;
  }
  return columns;
}

std::string_view cutToColumns(std::string_view text, std::size_t columns) {
  std::size_t used = 0;
  for (std::size_t i = 0; i < text.size();) {
    const decoded d = decodeAt(text, i);
    used += columnsOf(d);
    // Tested before `i` advances, so `i` is still the start of the character that does not fit.
    // Two wide characters of 3 bytes each, cut to 3 columns, bring `used` to 2 and then 4, and the
    // first 3 bytes are returned. Combining marks after the last fitting character are kept, as
    // they add nothing to `used`.
    if (used > columns) return text.substr(0, i);
    i += d.length;
  }
  return text;
}

}  // namespace carve::text
