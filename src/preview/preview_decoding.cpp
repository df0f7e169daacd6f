#include "preview/preview_decoding.h"

#include <tuple>
#include <utility>

#include "json/json.h"
#include "json/json_schema.h"
#include "text/utf8.h"

namespace carve {

namespace json {

// Raw is no member of the element: the caller sets it to the element's text.
template <>
struct recordSchema<previewHunk> {
  static constexpr auto fields =
      std::tuple{field("file", &previewHunk::File), field("anchor", &previewHunk::Anchor)};
};

}  // namespace json

namespace {

// Decodes element `element`, hunk number `number` (from 1), by the record
// rules of json_schema.h: an object whose members named file or anchor are
// strings or null, or the literal null. Raw and Staged are left to the
// caller.
result<previewHunk> decodeHunk(json::value element, std::size_t number) {
  previewHunk hunk;
  const json::decodeStatus decoded = json::decodeInto(element, hunk);
  if (decoded) return hunk;
  const json::mismatch& m = decoded.error();
  const std::string found(json::kindName(m.found));
  if (m.path.empty())  // the element itself
    return fail("hunk " + std::to_string(number) + " must be an object, not " + found);
  std::string quoted;
  json::writeString(quoted, m.memberKey);
  return fail("hunk " + std::to_string(number) + ": member " + quoted + " must be a string, not " +
              found);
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
    for (const json::value::member& m : element->root().members()) {
      const bool yes = m.val.type() == json::kind::boolean && m.val.boolean();
      if (m.key == "staged") hunk->Staged = yes;
      if (m.key == "was_staged") hunk->WasStaged = yes;
      if (m.key == "outside") hunk->Outside = yes;
      if (m.key == "lines" && m.val.type() == json::kind::string) hunk->Lines = m.val.text();
    }
    out.hunks.push_back(std::move(*hunk));
  }
  return out;
}

}  // namespace carve
