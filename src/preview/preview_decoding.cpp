#include "preview/preview_decoding.h"

#include <utility>

#include "json/json.h"
#include "text/utf8.h"

namespace carve {

namespace {

// Decodes element `element`, hunk number `number` (from 1): an object whose
// members named file or anchor (under case folding) are strings or null, or
// the literal null. Raw is left to the caller.
result<previewHunk> decodeHunk(json::value element, std::size_t number) {
  previewHunk hunk;
  const json::kind type = element.type();
  if (type == json::kind::null) return hunk;
  if (type != json::kind::object)
    return fail("hunk " + std::to_string(number) + " must be an object, not " +
                std::string(json::kindName(type)));
  for (const auto& m : element.members()) {
    const int field = json::matchField(m.key, {"file", "anchor"});
    if (field < 0) continue;
    const json::kind valueType = m.val.type();
    if (valueType == json::kind::null) continue;  // keeps what an earlier member set
    if (valueType != json::kind::string) {
      std::string quoted;
      json::writeString(quoted, m.key);
      return fail("hunk " + std::to_string(number) + ": member " + quoted +
                  " must be a string, not " + std::string(json::kindName(valueType)));
    }
    (field == 0 ? hunk.File : hunk.Anchor) = m.val.text();
  }
  return hunk;
}

}  // namespace

result<previewHunks> decodePreviewHunks(std::string_view previewJSON) {
  const std::string_view trimmed = text::trim(previewJSON);
  if (trimmed.empty()) return fail("hunkle preview returned empty output");

  // The whole text is checked first and each hunk then parsed on its own, so
  // that a large preview is never held a second time as a parsed document.
  if (!json::document::validate(trimmed))
    return fail(invalidPreviewJSONError(std::string(trimmed)));
  if (trimmed.front() == 'n') return previewHunks{};  // the only valid text starting so is null
  if (trimmed.front() != '[') return fail(invalidPreviewJSONError(std::string(trimmed)));

  previewHunks out;
  out.rawHunks = json::arrayElements(trimmed);
  out.hunks.reserve(out.rawHunks->size());
  for (std::size_t i = 0; i < out.rawHunks->size(); ++i) {
    const std::string_view raw = (*out.rawHunks)[i];
    auto element = json::document::parse(raw);
    if (!element) return std::unexpected(std::move(element.error()));  // valid above: cannot happen
    auto hunk = decodeHunk(element->root(), i + 1);
    if (!hunk) return std::unexpected(std::move(hunk.error()));
    hunk->Raw = raw;
    out.hunks.push_back(std::move(*hunk));
  }
  return out;
}

}  // namespace carve
