// Formatting throughput for commit messages from 1 KB to 1 MB. The reported
// complexity should be linear: no word may cost time in the length of the
// line or the message it joins.
#include <benchmark/benchmark.h>

#include <string>

#include "apply/message_format.h"

namespace {

// A subject and a body of several paragraphs, mixing short words, multi-byte
// letters and a few words longer than a line, about `bytes` long.
std::string makeMessage(std::size_t bytes) {
  static const char* const words[] = {"carve",   "the",     "\u00e9t\u00e9", "index", "a",
                                      "hunkle",  "anchor",  "\u4e2d\u6587",  "of",    "lines",
                                      "staging", "message", "wrap",          "to",    "it"};
  std::string message = "Refactor the staging of changes\n\n";
  std::size_t n = 0;
  while (message.size() < bytes) {
    ++n;
    if (n % 97 == 0) {
      message.append(90, 'x');
    } else {
      message.append(words[n % std::size(words)]);
    }
    message.append(n % 61 == 0 ? "\n\n" : (n % 13 == 0 ? "\n" : " "));
  }
  return message;
}

void BM_FormatCommitMessage(benchmark::State& state) {
  const std::string message = makeMessage(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(carve::formatCommitMessage(message));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(message.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FormatCommitMessage)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity();

// One paragraph of a single line, the worst case for a formatter that
// recounts the line it is filling.
void BM_WrapSingleParagraph(benchmark::State& state) {
  std::string paragraph;
  while (paragraph.size() < static_cast<std::size_t>(state.range(0))) paragraph.append("word ");
  for (auto _ : state) benchmark::DoNotOptimize(carve::wrapParagraph(paragraph, 72));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(paragraph.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_WrapSingleParagraph)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity();

}  // namespace
