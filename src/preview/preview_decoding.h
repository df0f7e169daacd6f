// Decoding of the hunk tool's preview (`hunkle preview --all --json`).
//
// decodePreviewHunks turns the captured preview output into the hunks the
// run works with (file and anchor of each) and, in step with them, the raw
// JSON text of each hunk, which travels unread to the model service.
//
// Lifetime: to avoid copying a large preview, every `Raw` and every raw hunk
// is a view into the text given to decodePreviewHunks; that text must
// outlive the result (and every copy of its views).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"

namespace carve {

// One hunk listed by the hunk tool.
struct previewHunk {
  std::string File;      // member "file" as written (escapes decoded); empty when absent or null
  std::string Anchor;    // member "anchor" as written; empty when absent or null
  std::string_view Raw;  // the exact text of the hunk's array element in the preview
  // Member "staged" is true: a change that was staged before the run and
  // stays staged, so it goes into the first commit whatever the plan says;
  // staging it by its anchor does nothing.
  bool Staged = false;
  // Member "was_staged" is true: a change that was staged before the run,
  // which the run's first staging takes back out of the index so that it is
  // carved like the others.
  bool WasStaged = false;
  // Member "outside" is true: a change staged outside the current
  // directory, which a run from here must neither take back nor commit.
  bool Outside = false;
  // Member "lines": the selection of every changed row, or empty.
  std::string Lines;
};

struct previewHunks {
  std::vector<previewHunk> hunks;
  // The raw text of each element, parallel to `hunks` (same length and order,
  // the same bytes as each hunk's Raw). nullopt only when the preview is the
  // literal null; an empty array gives an empty list.
  std::optional<std::vector<std::string_view>> rawHunks;
};

// The preview is not exactly one JSON array or null: "invalid preview JSON",
// of kind undecodable, carrying the preview text in raw().
inline error invalidPreviewJSONError(std::string raw) {
  return undecodableError("invalid preview JSON", std::move(raw));
}

// Decodes the preview output `previewJSON` (trimmed of Unicode white space
// first). Returns the hunks and raw hunks, which view into `previewJSON`.
// Fails with:
//  - "hunkle preview returned empty output" (plain) when nothing is left
//    after trimming;
//  - invalidPreviewJSONError carrying the trimmed text when it is not
//    exactly one JSON array or null;
//  - the element's own error, unwrapped, when an element cannot become a
//    hunk, e.g. "hunk 3: member \"file\" must be a string, not a number"
//    (hunks counted from 1). There is no partial result.
result<previewHunks> decodePreviewHunks(std::string_view previewJSON);

}  // namespace carve
