// Throughput of path cleaning and pattern matching, and the cost of `**`
// searches that cannot succeed: every `**` tries every split of the rest of
// the path, so a pattern of m `**` elements ending in a name absent from an
// n-element path costs about C(n + m, m) element comparisons.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "filters/path_filters.h"
#include "filters/pattern_match.h"
#include "text/repo_path.h"

namespace carve {
namespace {

void BM_CleanPath(benchmark::State& state) {
  const std::vector<std::string> paths = {
      "src/filters/path_filters.cpp", "./src//filters/./../filters/pattern_match.h",
      "a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p", "../../x/../y/./z/", "/usr/local/../lib//x"};
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& p : paths) {
      benchmark::DoNotOptimize(text::cleanPath(p));
      bytes += p.size();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(paths.size()));
}
BENCHMARK(BM_CleanPath);

void BM_DoublestarMatch(benchmark::State& state) {
  struct pair {
    std::string pattern, path;
  };
  const std::vector<pair> pairs = {
      {"src/**/*.go", "src/cmd/carve/internal/plan/plan.go"},
      {"src/**/*.go", "src/cmd/carve/internal/plan/plan.c"},
      {"*.md", "README.md"},
      {"docs/[a-m]*/?ndex.html", "docs/guide/index.html"},
      {"**/*_test.cpp", "tests/filters/pattern_match_test.cpp"},
      {"src/*a*b*c*d*e",
       "src/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
  };
  for (auto _ : state)
    for (const pair& p : pairs) benchmark::DoNotOptimize(doublestarMatch(p.pattern, p.path));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pairs.size()));
}
BENCHMARK(BM_DoublestarMatch);

void BM_MatchesAnyFilter(benchmark::State& state) {
  const std::vector<pathFilter> filters =
      parsePathFilters({"docs/", "src/**/*.h", "tests/*_test.cpp", "README.md"});
  const std::vector<std::string> paths = {"src/a/b/c.cpp", "docs/x.md", "tests/a_test.cpp",
                                          " ./src//filters/pattern_match.h ", "bench/x.cpp"};
  for (auto _ : state)
    for (const std::string& p : paths) benchmark::DoNotOptimize(matchesAnyFilter(p, filters));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(paths.size()));
}
BENCHMARK(BM_MatchesAnyFilter);

// "**/**/.../**/x" with `stars` doublestars against an n-element path of "a".
void BM_DoubleStarsAgainstDeepPath(benchmark::State& state) {
  const auto stars = static_cast<int>(state.range(0));
  const auto depth = static_cast<int>(state.range(1));
  std::string pattern;
  for (int i = 0; i < stars; ++i) pattern += "**/";
  pattern += "x";
  std::string path = "a";
  for (int i = 1; i < depth; ++i) path += "/a";
  for (auto _ : state) benchmark::DoNotOptimize(doublestarMatch(pattern, path));
  state.counters["stars"] = stars;
  state.counters["depth"] = depth;
}
BENCHMARK(BM_DoubleStarsAgainstDeepPath)
    ->ArgsProduct({{1, 2, 3, 4, 5, 6}, {30}})
    ->ArgsProduct({{3}, {10, 20, 40, 80}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace carve
