// hunkle against git on a synthetic repository of 2,000 files and 9,000
// hunks: `hunkle preview --all --json` against `git diff` (target: at most
// 1.5 times), one `hunkle add FILE --anchor A` against one
// `git apply --cached` of the same hunk (target: at most 1.5 times). Both sides
// run as programs, as git-carve runs them. HUNKLE_PROGRAM names the hunkle
// to measure; by default the one built beside this benchmark.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "json/json.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
using carve::platform::processResult;
using carve::platform::processSpec;

constexpr int fileCount = 2000;
constexpr int linesPerFile = 120;

processResult run(const fs::path& dir, std::string program, std::vector<std::string> args) {
  processSpec child;
  child.program = std::move(program);
  child.args = std::move(args);
  child.directory = dir.string();
  child.outputs = processSpec::capture::separate;
  return carve::platform::runProcess(child);
}

std::string hunkleProgram() {
  if (const char* p = std::getenv("HUNKLE_PROGRAM"); p != nullptr) return p;
  return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "hunkle" / "hunkle")
      .string();
}

// The repository, built once: files of distinct lines, each edited in four
// or five places far enough apart to make one hunk each.
struct syntheticRepo {
  fs::path dir, indexCopy, patch;
  std::string file;

  syntheticRepo() {
    dir = fs::temp_directory_path() / ("hunkle-bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    run(dir, "git", {"init", "-q"});
    auto write = [&](int f, bool edited) {
      fs::path p = dir / ("dir" + std::to_string(f % 40)) / ("file" + std::to_string(f) + ".c");
      fs::create_directories(p.parent_path());
      std::ofstream out(p, std::ios::binary);
      int edits = 4 + f % 2;
      for (int l = 0; l < linesPerFile; ++l) {
        bool change = edited && l % 24 == 10 && l / 24 < edits;
        out << (change ? "changed " : "line ") << l << " of file " << f << "\n";
      }
    };
    for (int f = 0; f < fileCount; ++f) write(f, false);
    run(dir, "git", {"add", "-A"});
    run(dir, "git",
        {"-c", "user.name=b", "-c", "user.email=b@example.invalid", "commit", "-qm", "base"});
    for (int f = 0; f < fileCount; ++f) write(f, true);
    run(dir, "git", {"update-index", "-q", "--refresh"});
    indexCopy = dir / ".git" / "index.bench";
    fs::copy_file(dir / ".git" / "index", indexCopy);
    file = "dir1/file1.c";
    // The first hunk of one file: its patch for git.
    std::string diff = run(dir, "git", {"diff", "--", file}).output;
    std::size_t second = diff.find("\n@@", diff.find("\n@@") + 1);
    patch = dir / ".git" / "one.patch";
    std::ofstream(patch, std::ios::binary) << diff.substr(0, second + 1);
  }
  ~syntheticRepo() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // A new preview, and the anchor it gives the first hunk of `file` (a
  // preview's names replace the previous preview's).
  std::string previewAnchor() const {
    std::string preview = run(dir, hunkleProgram(), {"preview", "--all", "--json"}).output;
    std::string anchor;
    auto doc = carve::json::document::parse(preview);
    if (doc)
      for (auto item : doc->root().elements())
        for (const auto& m : item.members())
          if (m.key == "file" && m.val.text() == file && anchor.empty())
            for (const auto& a : item.members())
              if (a.key == "anchor") anchor = a.val.text();
    return anchor;
  }
  void restoreIndex() const {
    fs::copy_file(indexCopy, dir / ".git" / "index", fs::copy_options::overwrite_existing);
  }
};

const syntheticRepo& repo() {
  static syntheticRepo r;
  return r;
}

void BM_gitDiff(benchmark::State& state) {
  const auto& r = repo();
  for (auto _ : state) benchmark::DoNotOptimize(run(r.dir, "git", {"diff"}).output.size());
}
BENCHMARK(BM_gitDiff)->Unit(benchmark::kMillisecond);

void BM_hunklePreview(benchmark::State& state) {
  const auto& r = repo();
  for (auto _ : state) {
    auto out = run(r.dir, hunkleProgram(), {"preview", "--all", "--json"});
    if (!out.succeeded()) state.SkipWithError("hunkle preview failed");
    benchmark::DoNotOptimize(out.output.size());
  }
}
BENCHMARK(BM_hunklePreview)->Unit(benchmark::kMillisecond);

void BM_gitApplyCachedOneHunk(benchmark::State& state) {
  const auto& r = repo();
  for (auto _ : state) {
    state.PauseTiming();
    r.restoreIndex();
    state.ResumeTiming();
    if (!run(r.dir, "git", {"apply", "--cached", r.patch.string()}).succeeded())
      state.SkipWithError("git apply failed");
  }
  r.restoreIndex();
}
BENCHMARK(BM_gitApplyCachedOneHunk)->Unit(benchmark::kMillisecond);

void BM_hunkleAddOneHunk(benchmark::State& state) {
  const auto& r = repo();
  const std::string anchor = r.previewAnchor();
  for (auto _ : state) {
    state.PauseTiming();
    r.restoreIndex();
    state.ResumeTiming();
    if (!run(r.dir, hunkleProgram(), {"add", r.file, "--anchor", anchor}).succeeded())
      state.SkipWithError("hunkle add failed");
  }
  r.restoreIndex();
}
BENCHMARK(BM_hunkleAddOneHunk)->Unit(benchmark::kMillisecond);

}  // namespace
