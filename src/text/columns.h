// How many columns of a terminal a text takes, for a line that must fit on
// one row of the screen.
//
// Columns are counted per character of valid UTF-8: combining marks, zero
// width spaces and joiners and the variation selectors take none; the wide
// characters of East Asian scripts (Han, Hangul, kana, fullwidth forms) and
// emoji take two; every other character, and each byte that is not valid
// UTF-8, takes one. This is what terminals commonly do; a terminal whose
// tables differ may show a few characters wider or narrower, which a line
// kept a column short of the width absorbs. Control characters count as one:
// the texts measured are printable.
#pragma once

#include <cstddef>
#include <string_view>

namespace carve::text {

// The columns that `text` takes on a terminal.
std::size_t displayColumns(std::string_view text);

// The longest start of `text` that takes at most `columns` columns and ends
// between two characters; `text` itself when it fits.
std::string_view cutToColumns(std::string_view text, std::size_t columns);

}  // namespace carve::text
