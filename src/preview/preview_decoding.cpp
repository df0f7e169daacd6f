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

  auto doc = json::document::parse(trimmed);
  if (!doc) return fail(invalidPreviewJSONError(std::string(trimmed)));
  const json::value root = doc->root();
  if (root.isNull()) return previewHunks{};
  if (root.type() != json::kind::array) return fail(invalidPreviewJSONError(std::string(trimmed)));

  const std::vector<json::value> elements = root.elements();
  previewHunks out;
  out.hunks.reserve(elements.size());
  out.rawHunks.emplace().reserve(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    auto hunk = decodeHunk(elements[i], i + 1);
    if (!hunk) return std::unexpected(std::move(hunk.error()));
    hunk->Raw = elements[i].raw();
    out.hunks.push_back(std::move(*hunk));
    out.rawHunks->push_back(elements[i].raw());
  }
  return out;
}

}  // namespace carve
