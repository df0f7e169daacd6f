// Fuzzes the decoding of the hunk tool's preview.
//
// Properties:
//  - an empty or white-space-only input fails with the empty-output error;
//  - an input that is not one JSON array or null fails as invalid preview
//    JSON carrying the trimmed input; any other failure names its hunk;
//  - a decoded preview keeps its pairing: raw hunks absent only for the
//    literal null, otherwise as many raw hunks as hunks, hunk i's Raw the
//    same bytes as raw hunk i, each a span of the input holding exactly one
//    JSON value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "json/json.h"
#include "preview/preview_decoding.h"
#include "text/utf8.h"

using carve::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = carve::fuzz::asText(data, size);
  const std::string_view trimmed = carve::text::trim(input);
  auto decoded = carve::decodePreviewHunks(input);
  if (!decoded) {
    const carve::error& e = decoded.error();
    if (trimmed.empty()) {
      require(e.message() == "hunkle preview returned empty output", "empty input is reported");
    } else if (e.kind() == carve::errorKind::undecodable) {
      require(e.raw() == trimmed, "invalid preview JSON carries the trimmed input");
      require(e.message() == "invalid preview JSON", "invalid preview JSON has its text");
    } else {
      require(e.kind() == carve::errorKind::plain && e.message().starts_with("hunk "),
              "any other failure names its hunk");
    }
    return 0;
  }
  require(!trimmed.empty(), "empty input is not decoded");
  const carve::previewHunks& preview = *decoded;
  if (!preview.rawHunks) {
    require(trimmed == "null", "raw hunks are absent only for null");
    require(preview.hunks.empty(), "null gives no hunks");
    return 0;
  }
  const auto& raws = *preview.rawHunks;
  require(raws.size() == preview.hunks.size(), "as many raw hunks as hunks");
  for (std::size_t i = 0; i < raws.size(); ++i) {
    const std::string_view raw = preview.hunks[i].Raw;
    require(raw == raws[i], "hunk Raw equals its raw hunk");
    require(carve::fuzz::isSpanOf(raw, trimmed), "hunk Raw is a span of the input");
    require(carve::fuzz::isSpanOf(raws[i], trimmed), "raw hunk is a span of the input");
    require(carve::json::document::validate(raw).has_value(), "raw hunk is one JSON value");
    if (i > 0)
      require(raws[i - 1].data() + raws[i - 1].size() < raws[i].data(), "raw hunks in order");
  }
  return 0;
}
