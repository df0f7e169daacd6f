// Details shared by the files of the JSON unit; not for use outside it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace carve::json {

// What a document owns besides the source it views: the flat node array.
// It lives on the heap so that values stay valid when the document moves.
struct value::storage {
  std::string_view source;
  std::vector<document::node> nodes;
};

namespace detail {

// The decoded text of a string whose source, without its quotes, is
// `inner` (already checked by the reader): escapes decoded, each invalid
// UTF-8 byte and each escaped unpaired surrogate as U+FFFD.
std::string decodeString(std::string_view inner);

// The simple case folding of one character.
char32_t foldCase(char32_t c);

}  // namespace detail

}  // namespace carve::json
