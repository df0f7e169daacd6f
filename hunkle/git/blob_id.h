// The object id git gives a blob, computed here.
//
// Staging a change writes its blob and index entry through one git command
// that prints no id; the record kept for the new entry is named by this id,
// which equals `git hash-object --stdin --no-filters` in a SHA-1 repository.
#pragma once

#include <string>
#include <string_view>

namespace carve::hunkle {

// The 40 lower-case hex digits of the SHA-1 of "blob SIZE\0" + `content`.
std::string sha1BlobId(std::string_view content);

}  // namespace carve::hunkle
