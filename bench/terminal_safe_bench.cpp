// Throughput of the terminal escaping that everything printed passes
// through: a model's answer that could not be read is shown whole, so a
// 100 MB answer is 100 MB through terminalSafe. ASCII text is the common
// case; text with a control character every 64 bytes and a stream written
// in small pieces show the cost of escapes and of many writes.

#include <benchmark/benchmark.h>

#include <sstream>
#include <streambuf>
#include <string>

#include "text/terminal_safe.h"

namespace {

constexpr std::size_t textSize = 8 << 20;

// Printable ASCII in lines of 80, as an answer or a diff mostly is.
std::string asciiText() {
  std::string s;
  s.reserve(textSize);
  for (std::size_t i = 0; s.size() < textSize; ++i)
    s += (i % 81 == 80) ? '\n' : static_cast<char>('a' + i % 26);
  return s;
}

// The same with an ESC every 64 bytes and a little non-ASCII text.
std::string mixedText() {
  std::string s = asciiText();
  for (std::size_t i = 0; i + 3 < s.size(); i += 64) s[i] = '\x1b';
  for (std::size_t i = 32; i + 2 < s.size(); i += 256) s.replace(i, 2, "\xc3\xa9");
  return s;
}

// A stream buffer that keeps only a count, so that the escaping is measured
// and not the copying into a string.
class countingBuffer final : public std::streambuf {
 public:
  std::size_t written = 0;

 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override {
    written += static_cast<std::size_t>(n);
    return n;
  }
  int_type overflow(int_type c) override {
    ++written;
    return c;
  }
};

void BM_TerminalSafe(benchmark::State& state, std::string (*make)()) {
  const std::string text = make();
  for (auto _ : state) {
    std::string safe = carve::text::terminalSafe(text);
    benchmark::DoNotOptimize(safe);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK_CAPTURE(BM_TerminalSafe, ascii, asciiText)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TerminalSafe, mixed, mixedText)->Unit(benchmark::kMillisecond);

// The whole text through the stream buffer in pieces of `state.range(0)`
// bytes (one write of all of it for 0).
void BM_TerminalSafeBuffer(benchmark::State& state, std::string (*make)()) {
  const std::string text = make();
  const auto piece = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    countingBuffer target;
    {
      carve::text::terminalSafeBuffer buffer(target);
      std::ostream out(&buffer);
      const std::string_view all(text);
      if (piece == 0) out << all;
      for (std::size_t at = 0; piece != 0 && at < all.size(); at += piece)
        out << all.substr(at, piece);
      out << std::flush;
    }
    benchmark::DoNotOptimize(target.written);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK_CAPTURE(BM_TerminalSafeBuffer, ascii, asciiText)
    ->Arg(0)
    ->Arg(80)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TerminalSafeBuffer, mixed, mixedText)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
