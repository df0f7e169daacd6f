// A listing split by path over several git processes holds what one listing
// holds: the groups name every path once, the joined listing of a real
// repository equals git's one listing of it, and every process of a split
// preview is one the seam ran.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "git_shim_harness.h"
#include "hunkle/git/diff_files.h"
#include "hunkle/git/git_process.h"
#include "hunkle/git/git_repo.h"
#include "hunkle/git/path_groups.h"
#include "hunkle/listing/preview.h"
#include "hunkle_harness.h"
#include "in_process_harness.h"
#include "support/test_support.h"
#include "text/split.h"

namespace carve::hunkletest {
namespace {

// Whether the literal pathspec `pathspec` names `path`, as git matches it:
// the path itself or one under it.
bool names(const std::string& pathspec, const std::string& path) {
  return path == pathspec || path.starts_with(pathspec + "/");
}

// What is wrong with `groups` as a split of `paths` under `prefix` into at
// most `parts`; empty when nothing is.
std::string faultOf(const std::vector<std::vector<std::string>>& groups,
                    const std::vector<std::string>& paths, const std::string& prefix,
                    std::size_t parts) {
  if (groups.size() > parts) return "more groups than parts";
  std::vector<std::string> pathspecs;
  for (const auto& g : groups) {
    if (g.empty()) return "an empty group";
    pathspecs.insert(pathspecs.end(), g.begin(), g.end());
  }
  for (const std::string& a : pathspecs) {
    if (!a.starts_with(prefix)) return a + " is outside " + prefix;
    for (const std::string& b : pathspecs)
      if (&a != &b && names(a, b)) return b + " lies under " + a;
  }
  for (const std::string& p : paths) {
    if (!p.starts_with(prefix)) continue;
    const auto n = std::count_if(pathspecs.begin(), pathspecs.end(),
                                 [&](const std::string& s) { return names(s, p); });
    if (n != 1) return p + " is named " + std::to_string(n) + " times";
  }
  return "";
}

std::vector<std::string> numbered(const std::string& dir, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(dir + "f" + std::to_string(i));
  return out;
}

TEST(PathGroups, EveryPathFallsUnderExactlyOneGroup) {
  struct groupCase {
    const char* name;
    std::vector<std::string> paths;
    std::string prefix;
    std::size_t parts;
    std::size_t groups;  // how many come out
  };
  auto deep = numbered("one/two/three/", 40);
  deep.push_back("one/top");
  // d/x a file in HEAD, a directory of 20 in the index, more than a share.
  auto fileAndTree = numbered("d/", 10);
  for (auto more : {numbered("d/x/", 20), std::vector<std::string>{"d/x", "d/x-1", "d/x.c"}})
    fileAndTree.insert(fileAndTree.end(), more.begin(), more.end());
  auto scoped = numbered("sub/a/", 20);
  for (auto more : {numbered("sub/b/", 20), numbered("elsewhere/", 50)})
    scoped.insert(scoped.end(), more.begin(), more.end());
  const groupCase cases[] = {
      {"flat files", numbered("", 10), "", 3, 3},
      {"one deep directory is split down", deep, "", 4, 4},
      {"a path that is also a directory stays whole", fileAndTree, "", 8, 8},
      {"paths outside the prefix are left out", scoped, "sub/", 4, 4},
      {"names git would read as patterns or options",
       {"*", "[x].txt", "-n", "a b", ":(top)x", "\xc3\xbc.txt", "a/*/b", "a/?"},
       "",
       3,
       3},
      {"one part", numbered("", 10), "", 1, 0},
      {"one path", {"only"}, "", 4, 0},
      {"duplicates count once", {"same", "same", "same"}, "", 4, 0},
  };
  for (const groupCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string_view> views(c.paths.begin(), c.paths.end());
    const auto groups = hunkle::pathGroups(views, c.prefix, c.parts);
    EXPECT_EQ(groups.size(), c.groups);
    if (!groups.empty()) {
      EXPECT_EQ(faultOf(groups, c.paths, c.prefix, c.parts), "");
    }
  }
  // The file in HEAD under d/x keeps d/x one pathspec: splitting it would
  // name d/x/y twice, by "d/x" and by "d/x/y".
  const std::vector<std::string_view> views(fileAndTree.begin(), fileAndTree.end());
  const auto groups = hunkle::pathGroups(views, "", 8);
  bool whole = false;
  for (const auto& g : groups) whole |= std::find(g.begin(), g.end(), "d/x") != g.end();
  EXPECT_TRUE(whole);
}

TEST(PathGroups, ListingPartsGrowWithThePathsUpToTheProcessors) {
  EXPECT_EQ(hunkle::listingParts(0), 1u);
  EXPECT_EQ(hunkle::listingParts(999), 1u);
  const std::size_t most = std::min<std::size_t>(platform::usableProcessors(), 8);
  EXPECT_EQ(hunkle::listingParts(1000), std::min<std::size_t>(2, most));
  EXPECT_EQ(hunkle::listingParts(1'000'000), most);
}

// 1,500 files in fifteen folders, names git could misread, a file of HEAD
// that the index holds as a directory; changed in the work tree, some
// staged, some deletions staged and some only made in the work tree.
struct bigRepo {
  testRepo repo;
  // "dD/fF.txt", built by appending: g++ 12 at -O2 takes "d" +
  // std::to_string(n) for a copy out of bounds.
  static std::string fileName(int d, int f) {
    std::string name = "d";
    name += std::to_string(d);
    name += "/f";
    name += std::to_string(f);
    name += ".txt";
    return name;
  }
  bigRepo() {
    for (int d = 0; d < 15; ++d)
      for (int f = 0; f < 100; ++f)
        repo.write(fileName(d, f), "one\ntwo\nthree\nfour\nfive\nsix\nseven\n");
    for (const char* odd : {"odd/a b.txt", "odd/*.txt", "odd/[x].txt", "odd/-n.txt"})
      repo.write(odd, "odd\n");
    repo.write("df/x", "a file in HEAD\n");
    repo.commitAll();
    for (int d = 0; d < 15; ++d)
      for (int f = 0; f < 100; f += 3)
        repo.write(fileName(d, f), "one\nTWO\nthree\nfour\nfive\nsix\nSEVEN\n");
    repo.write("odd/*.txt", "changed\n");
    repo.write("odd/-n.txt", "changed\n");
    repo.gitOk({"add", "d0", "d5/f3.txt", ":(literal)odd/*.txt"});
    repo.gitOk({"rm", "-q", "d1/f1.txt", "d7/f2.txt"});
    repo.gitOk({"rm", "-q", "--cached", "df/x"});
    fs::remove(repo.dir() / "df" / "x");
    repo.write("df/x/y", "now a directory\n");
    repo.gitOk({"add", "df/x/y"});
    fs::remove(repo.dir() / "d9" / "f4.txt");
  }

  // What the listings can report: the index's paths and the staged
  // deletions.
  std::vector<std::string> reportable() const {
    std::vector<std::string> out;
    for (const auto& listed :
         {repo.gitOk({"ls-files", "-z"}),
          repo.gitOk({"diff-index", "--cached", "--name-only", "-z", "--diff-filter=D", "HEAD"})})
      for (std::string_view p : text::splitTerminated(listed, '\0')) out.emplace_back(p);
    return out;
  }
};

// A listing's records and sections as text, by path.
std::map<std::string, std::string> byPath(const hunkle::diffFilesOutput& listing) {
  std::map<std::string, std::string> out;
  for (const hunkle::rawEntry& e : listing.entries)
    out[e.path] += e.oldMode + " " + e.newMode + " " + e.oldOid + " " + e.newOid + " " +
                   std::string(1, e.status) + "\n";
  for (const auto& [path, sections] : listing.sections)
    for (std::string_view s : sections) out[path] += s;
  return out;
}

TEST(SplitListing, TheJoinedListingIsGitsOneListing) {
  bigRepo r;
  const hunkle::gitProcess git(r.repo.dir().string(), std::chrono::milliseconds(1000));
  const std::vector<std::string> paths = r.reportable();
  const std::vector<std::string_view> views(paths.begin(), paths.end());
  std::vector<std::string> diffIndex = {"diff-index", "-z", "--patch-with-raw"};
  std::vector<std::string> diffFiles = {"diff-files", "-z", "--patch-with-raw"};
  for (const std::string& o : hunkle::diffOptions(3)) {
    diffIndex.push_back(o);
    diffFiles.push_back(o);
  }
  diffIndex.push_back("HEAD");
  for (const std::string prefix : {"", "odd/"}) {
    SCOPED_TRACE("prefix '" + prefix + "'");
    const auto groups = hunkle::pathGroups(views, prefix, 4);
    ASSERT_EQ(groups.size(), 4u);
    for (const auto& args : {diffIndex, diffFiles}) {
      SCOPED_TRACE(args[0]);
      std::vector<std::string> one = args;
      if (!prefix.empty()) one.insert(one.end(), {"--", prefix});
      auto whole = git.run(one);
      ASSERT_OK(whole);
      auto listedOnce = hunkle::parseDiffFiles(*whole);
      ASSERT_OK(listedOnce);
      std::vector<std::string> outputs;
      auto joined = hunkle::listInParts(git, args, groups, outputs);
      ASSERT_OK(joined);
      EXPECT_EQ(outputs.size(), 4u);
      EXPECT_GE(listedOnce->entries.size(), prefix.empty() ? 400u : 1u);
      EXPECT_EQ(byPath(*joined), byPath(*listedOnce));
      EXPECT_TRUE(std::is_sorted(
          joined->entries.begin(), joined->entries.end(),
          [](const hunkle::rawEntry& a, const hunkle::rawEntry& b) { return a.path < b.path; }));
    }
  }
}

// Real git, callable from several threads at once, that records what it
// ran and fails the listing of the group that names `refused`.
class lockedRecording final : public hunkle::forwardingGitCommands {
 public:
  lockedRecording(const hunkle::gitCommands& inner, std::string refused = "")
      : forwardingGitCommands(inner), refused_(std::move(refused)) {}
  result<std::string> run(const std::vector<std::string>& args, std::optional<std::string> input,
                          std::string* warnings) const override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      commands_.push_back(args.size() < 2 ? "" : args[0] + " " + args[1]);
      if (!refused_.empty() && std::find(args.begin(), args.end(), refused_) != args.end())
        return fail(hunkle::gitFailure(args, "fatal: refused"));
    }
    return forwardingGitCommands::run(args, std::move(input), warnings);
  }
  bool concurrent() const override { return true; }
  std::size_t calls() const {
    std::lock_guard<std::mutex> hold(lock_);
    return commands_.size();
  }
  // How many of the calls began with `command` ("diff-files -z").
  std::size_t runsOf(const std::string& command) const {
    std::lock_guard<std::mutex> hold(lock_);
    return std::count(commands_.begin(), commands_.end(), command);
  }

 private:
  std::string refused_;
  mutable std::mutex lock_;
  mutable std::vector<std::string> commands_;
};

// A preview split over processes started at once lists what a preview
// through git one call at a time lists; each process it starts is one the
// seam ran; a failing part fails the preview with git's error.
TEST(SplitListing, APreviewInPartsListsWhatOneListingDoes) {
  for (const bool staged : {false, true}) {
    SCOPED_TRACE(staged ? "staged work" : "nothing staged");
    bigRepo r;
    if (!staged) r.repo.gitOk({"reset", "-q"});
    const countingGitShim shim;
    testing::scopedChdir here(r.repo.dir());
    auto git = hunkle::gitRepo::open(environment(), localFiles());
    ASSERT_TRUE(git);
    const std::size_t atOpen = shim.runs();
    lockedRecording atOnce(git->commands());
    auto inParts = hunkle::previewAll(git->through(atOnce));
    ASSERT_OK(inParts);
    EXPECT_EQ(shim.runs() - atOpen, atOnce.calls());
    // The one listing of the work tree, in parts (the staged work's
    // against HEAD, after the cached listing).
    const std::size_t parts = hunkle::listingParts(1505);
    EXPECT_EQ(atOnce.runsOf(staged ? "diff-index -z" : "diff-files -z"), parts);

    lockedRecording refusing(git->commands(), "d3");
    const auto failed = hunkle::previewAll(git->through(refusing));
    if (parts > 1) {
      ASSERT_FALSE(failed);
      EXPECT_NE(failed.error().message().find("fatal: refused"), std::string::npos)
          << failed.error().message();
    }

    // The same preview from git called one command at a time, unsplit.
    hunkle::forwardingGitCommands inOrder(git->commands());
    auto unsplit = hunkle::previewAll(git->through(inOrder));
    ASSERT_OK(unsplit);
    const auto a = parsePreview(inParts->json), b = parsePreview(unsplit->json);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->size(), b->size());
    EXPECT_GT(a->size(), 400u);
    for (std::size_t i = 0; i < a->size(); ++i) {
      EXPECT_EQ((*a)[i].file, (*b)[i].file);
      EXPECT_EQ((*a)[i].diff, (*b)[i].diff);
      EXPECT_EQ((*a)[i].wasStaged, (*b)[i].wasStaged);
    }
  }
}

}  // namespace
}  // namespace carve::hunkletest
