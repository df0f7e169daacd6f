// Throughput of preview decoding and of the JSON reader and writer on inputs
// of the size a large working tree produces (a 50 MB preview of 100,000
// hunks).

#include <benchmark/benchmark.h>

#include <string>

#include "json/json.h"
#include "preview/preview_decoding.h"

namespace {

constexpr int previewHunkCount = 100000;

// One hunk object of about 500 bytes, shaped like the hunk tool's output.
std::string hunkJSON(int i) {
  std::string diff;
  for (int line = 0; line < 6; ++line)
    diff += "+    value_" + std::to_string(i) + " = compute(\\\"item\\\", " + std::to_string(line) +
            ") <= limit && ok;\\n";
  return "{\"file\": \"src/module_" + std::to_string(i % 97) + "/file_" + std::to_string(i) +
         ".cpp\", \"anchor\": \"@@ -" + std::to_string(i) + ",7 +" + std::to_string(i) +
         ",8 @@ void f()\", \"lines\": \"" + std::to_string(i) + "-" + std::to_string(i + 7) +
         "\", \"old_start\": " + std::to_string(i) + ", \"new_count\": 8, \"diff\": \"" + diff +
         "\"}";
}

// A preview of `count` hunks, one per line, as the hunk tool prints it.
const std::string& preview() {
  static const std::string text = [] {
    std::string s = "[\n";
    for (int i = 0; i < previewHunkCount; ++i) {
      if (i > 0) s += ",\n";
      s += "  " + hunkJSON(i);
    }
    s += "\n]\n";
    return s;
  }();
  return text;
}

void BM_DecodePreviewHunks(benchmark::State& state) {
  const std::string& text = preview();
  for (auto _ : state) {
    auto decoded = carve::decodePreviewHunks(text);
    if (!decoded || decoded->hunks.size() != previewHunkCount) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.counters["input_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_DecodePreviewHunks)->Unit(benchmark::kMillisecond);

void BM_JsonParse(benchmark::State& state) {
  const std::string& text = preview();
  for (auto _ : state) {
    auto doc = carve::json::document::parse(text);
    if (!doc) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond);

void BM_JsonValidate(benchmark::State& state) {
  const std::string& text = preview();
  for (auto _ : state) benchmark::DoNotOptimize(carve::json::document::validate(text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_JsonValidate)->Unit(benchmark::kMillisecond);

void BM_WriteCompactRaw(benchmark::State& state) {
  const std::string& text = preview();
  std::string out;
  for (auto _ : state) {
    out.clear();
    if (!carve::json::writeCompactRaw(out, text)) state.SkipWithError("compaction failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_WriteCompactRaw)->Unit(benchmark::kMillisecond);

// The request writes the whole plan text once more as one string.
void BM_WriteString(benchmark::State& state) {
  const std::string& text = preview();
  std::string out;
  for (auto _ : state) {
    out.clear();
    carve::json::writeString(out, text);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_WriteString)->Unit(benchmark::kMillisecond);

}  // namespace
