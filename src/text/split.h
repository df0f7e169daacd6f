// Splitting text at a separator byte, into views of the text itself.
//
// Two readings of where the pieces are. `split` takes the separator as
// standing between pieces: n separators make n + 1 pieces, empty ones
// included, so "" is one empty piece and "a:" ends with one (PATH, NO_PROXY
// and a path's elements read so). `splitTerminated` takes it as ending each
// piece, as in lines or NUL-terminated records: a separator at the very end
// starts no further piece, so "" has none and "a\n" only "a"; a last piece
// without its terminator still counts. Both look at bytes only, and the
// views point into `s`, which must outlive them. `joinBounded` goes the
// other way, for a list in a message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace carve::text {

// The pieces of `s` between each `separator`, in order, empty ones included;
// never none.
std::vector<std::string_view> split(std::string_view s, char separator);

// The pieces of `s` each ended by `terminator` (the last may lack it), in
// order, empty ones included; none for "".
std::vector<std::string_view> splitTerminated(std::string_view s, char terminator);

// The first `shown` of `items` joined by ", ", then " and N more" for the
// others: "a, b, c and 2 more".
std::string joinBounded(const std::vector<std::string>& items, std::size_t shown);

}  // namespace carve::text
