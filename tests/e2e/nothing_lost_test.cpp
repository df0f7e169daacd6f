// The "nothing lost" property: a run over a random working tree, some or all
// of whose changes are staged first (some files edited again after), whose
// changes the model deals at random into several commits, must exit 0, leave
// every file byte for byte as it was, commit everything (a clean status),
// leave HEAD's tree equal to the working tree, and keep every entry staged
// before it in a commit, the index or the saved index.
//
// Each seed decides the repository, the edits and the grouping. A fixed list
// of seeds (1 to 30) runs by default; CARVE_SEEDS=N runs seeds 1 to N instead and
// CARVE_SEED=S runs seed S alone, which is how a failing seed is rerun.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "e2e/carve_run_harness.h"

namespace carve {
namespace {

namespace fs = std::filesystem;
using testing::carveSandbox;
using testing::committedSince;
using testing::describeDifference;
using testing::headTree;
using testing::shell;
using testing::snapshot;
using testing::stagedEntries;
using testing::treeHolds;
using testing::writeFile;

// splitmix64: the same numbers for a seed on every machine and library.
class seededRandom {
 public:
  explicit seededRandom(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // A number from 0 to n - 1.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  int between(int low, int high) { return low + below(high - low + 1); }
  bool percent(int p) { return below(100) < p; }

 private:
  std::uint64_t state_;
};

// A text file as lines plus its line ending and whether the last line ends.
struct textFile {
  std::vector<std::string> lines;
  std::string eol = "\n";
  bool finalNewline = true;

  std::string bytes() const {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      out += lines[i];
      if (i + 1 < lines.size() || finalNewline) out += eol;
    }
    return out;
  }
};

// Lines that repeat across and within files, so the diffs have to align
// identical lines, mixed with lines that occur once.
std::string randomLine(seededRandom& rng, int& counter) {
  static const char* const common[] = {"{",       "}",     "",     "return 0;", "  x += 1;",
                                       "// note", "alpha", "beta", "end"};
  if (rng.percent(35)) return common[rng.below(std::size(common))];
  return "line " + std::to_string(++counter) + " " + std::string(rng.below(12), 'z');
}

textFile randomFile(seededRandom& rng, int& counter) {
  textFile f;
  if (rng.percent(30)) f.eol = "\r\n";
  f.finalNewline = !rng.percent(25);
  const int n = rng.percent(5) ? 0 : rng.between(1, 40);
  for (int i = 0; i < n; ++i) f.lines.push_back(randomLine(rng, counter));
  return f;
}

// One to four random edits: a block added, removed or replaced, or the final
// line ending added or dropped; a replaced line may bring the other ending.
void editFile(textFile& f, seededRandom& rng, int& counter) {
  for (int edits = rng.between(1, 4); edits > 0; --edits) {
    const int size = static_cast<int>(f.lines.size());
    const int at = rng.below(size + 1);
    const int kind = rng.below(10);
    if (kind < 3 || size == 0) {
      for (int k = rng.between(1, 4); k > 0; --k)
        f.lines.insert(f.lines.begin() + at, randomLine(rng, counter));
    } else if (kind < 5) {
      const int from = std::min(at, size - 1);
      f.lines.erase(f.lines.begin() + from,
                    f.lines.begin() + std::min(size, from + rng.between(1, 4)));
    } else if (kind < 9) {
      const int from = std::min(at, size - 1);
      const int count = std::min(size - from, rng.between(1, 3));
      f.lines.erase(f.lines.begin() + from, f.lines.begin() + from + count);
      for (int k = rng.between(1, 3); k > 0; --k) {
        std::string line = randomLine(rng, counter);
        if (f.eol == "\n" && rng.percent(10)) line += "\r";
        f.lines.insert(f.lines.begin() + from, line);
      }
    } else {
      f.finalNewline = !f.finalNewline;
    }
  }
}

const char* const directories[] = {"", "src/", "src/util/", "docs/", "a b/"};

void stageSome(const fs::path& repo, seededRandom& rng,
               std::vector<std::pair<std::string, textFile>>& files,
               const std::vector<std::string>& created, int& counter);

// Builds the seed's repository: a first commit of random files, then edits,
// deletions and new untracked files in the working tree.
void buildRepository(const fs::path& repo, seededRandom& rng) {
  int counter = 0;
  std::vector<std::pair<std::string, textFile>> files;
  for (int i = rng.between(2, 7); i > 0; --i) {
    const std::string name = std::string(directories[rng.below(std::size(directories))]) + "f" +
                             std::to_string(i) + (rng.percent(50) ? ".txt" : ".c");
    files.emplace_back(name, randomFile(rng, counter));
  }
  for (const auto& [name, f] : files) writeFile(repo / name, f.bytes());
  shell(repo, "git add -A && git commit -q -m Start");

  bool changed = false;
  for (auto& [name, f] : files) {
    const int fate = rng.below(100);
    if (fate < 15) {
      fs::remove(repo / name);
      changed = true;
    } else if (fate < 80) {
      editFile(f, rng, counter);
      writeFile(repo / name, f.bytes());
      changed = true;
    }
  }
  int untracked = rng.between(0, 3);
  if (!changed && untracked == 0) untracked = 1;
  std::vector<std::string> created;
  for (int i = 0; i < untracked; ++i) {
    const std::string name = std::string(directories[rng.below(std::size(directories))]) +
                             (rng.percent(30) ? "new dir/" : "") + "new" + std::to_string(i) +
                             ".txt";
    fs::create_directories((repo / name).parent_path());
    writeFile(repo / name, randomFile(rng, counter).bytes());
    created.push_back(name);
  }
  stageSome(repo, rng, files, created, counter);
}

// Stages nothing, everything, or some files, some of them edited again
// afterwards so that the index holds a version between HEAD's and the work
// tree's.
void stageSome(const fs::path& repo, seededRandom& rng,
               std::vector<std::pair<std::string, textFile>>& files,
               const std::vector<std::string>& created, int& counter) {
  const int how = rng.below(100);
  if (how < 40) return;
  if (how < 60) {
    shell(repo, "git add -A");
    return;
  }
  for (auto& [name, f] : files) {
    if (!rng.percent(50)) continue;
    shell(repo, "git add -A -- '" + name + "'");
    if (fs::exists(repo / name) && rng.percent(30)) {
      editFile(f, rng, counter);
      writeFile(repo / name, f.bytes());
    }
  }
  for (const std::string& name : created)
    if (rng.percent(50)) shell(repo, "git add -- '" + name + "'");
}

// Why an entry staged before the run is lost: in no commit since `since`,
// not in the index and not in the saved index; "" when none is.
std::string lostStaged(const fs::path& repo, const std::string& since,
                       const std::vector<std::string>& staged) {
  std::string lost;
  const fs::path log = repo / ".git" / "hunkle" / "saved-indexes";
  const std::string saved = fs::exists(log) ? testing::readFile(log) : "";
  const std::string savedTree =
      saved.empty() ? "" : saved.substr(saved.rfind('\n', saved.size() - 2) + 1, 40);
  const std::vector<std::string> now = stagedEntries(repo);
  for (const std::string& entry : staged) {
    const bool kept = std::find(now.begin(), now.end(), entry) != now.end() ||
                      (!savedTree.empty() && treeHolds(repo, savedTree, entry)) ||
                      committedSince(repo, since, entry);
    if (!kept) lost += "staged before the run and lost: " + entry + "\n";
  }
  return lost;
}

// Why the seed's run broke the property, or "" when it held.
std::string checkSeed(std::uint64_t seed) {
  carveSandbox box;
  seededRandom rng(seed);
  buildRepository(box.repo(), rng);
  const testing::treeSnapshot before = snapshot(box.repo());
  const int maxCommits = rng.between(1, 6);
  box.service().setReplies(R"([{"planner": "random", "seed": )" + std::to_string(seed) +
                           R"(, "max_commits": )" + std::to_string(maxCommits) + "}]");

  // Every file written before the clock's next tick, so the run's adds can
  // take the one-process way too.
  testing::settleClock(box.repo());
  const std::vector<std::string> staged = stagedEntries(box.repo());
  const std::string since = shell(box.repo(), "git rev-parse HEAD").substr(0, 40);
  const platform::processResult r = box.run();
  std::string why = lostStaged(box.repo(), since, staged);
  if (r.end != platform::processEnd::exited || r.code != 0)
    why += "exit: " + r.description + "\nstderr: " + r.errorOutput;
  if (const std::string d = describeDifference(before, snapshot(box.repo())); !d.empty())
    why += "working tree changed:\n" + d;
  if (const std::string s = shell(box.repo(), "git status --porcelain"); !s.empty())
    why += "status not clean:\n" + s;
  if (const std::string d = describeDifference(before, headTree(box.repo())); !d.empty())
    why += "tree of HEAD differs from the working tree:\n" + d;
  if (!why.empty()) why += "commits:\n" + shell(box.repo(), "git log --format=%s --stat");
  return why;
}

// Enough to meet every kind of edit several times and still finish in well
// under a minute in a sanitizer build.
constexpr std::uint64_t defaultSeeds = 30;

std::vector<std::uint64_t> seedsToRun() {
  if (const char* one = std::getenv("CARVE_SEED"); one != nullptr && *one != '\0')
    return {std::strtoull(one, nullptr, 10)};
  std::vector<std::uint64_t> seeds;
  if (const char* n = std::getenv("CARVE_SEEDS"); n != nullptr && *n != '\0') {
    for (std::uint64_t s = 1, last = std::strtoull(n, nullptr, 10); s <= last; ++s)
      seeds.push_back(s);
    return seeds;
  }
  for (std::uint64_t s = 1; s <= defaultSeeds; ++s) seeds.push_back(s);
  return seeds;
}

TEST(NothingLost, RandomTreesAndRandomPlans) {
  ASSERT_TRUE(fs::exists(carveSandbox::installedBin() / "git-carve"))
      << "install the programs into " << CARVE_TEST_PREFIX;
  int passed = 0, failed = 0;
  for (const std::uint64_t seed : seedsToRun()) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string why = checkSeed(seed);
    if (why.empty()) {
      ++passed;
      continue;
    }
    ++failed;
    ADD_FAILURE() << "seed " << seed << " lost work; rerun it alone with CARVE_SEED=" << seed
                  << " carve_e2e_tests --gtest_filter=NothingLost.*\n"
                  << why;
  }
  std::cout << "nothing lost: " << passed << " passed, " << failed << " failed\n";
}

}  // namespace
}  // namespace carve
