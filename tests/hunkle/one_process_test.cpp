// `hunkle add` of a listed hunk in one git process: while the file is as the
// preview read it and the index entry is one hunkle knows, the only git
// command is the guarded `git apply --cached` of the hunk's rows, and the
// staged text is byte for byte what the rereading way stages. Otherwise the
// rereading way stages or refuses, as it always did.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fake_git_harness.h"
#include "hunkle/git/git_repo.h"
#include "hunkle/staging/add.h"
#include "hunkle/state/worktree_stamp.h"
#include "hunkle_harness.h"
#include "in_process_harness.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace carve::hunkletest {
namespace {

using hunkle::addRequest;

// One request: the hunk (by its place in the file's preview) and its rows
// ("" for the whole hunk, by its anchor).
struct step {
  std::size_t hunk;
  std::string rows;
};

addRequest requestFor(const std::string& file, const std::vector<previewItem>& hunks,
                      const step& s) {
  if (s.rows.empty()) return {file, addRequest::by::anchor, hunks.at(s.hunk).anchor};
  return {file, addRequest::by::lines, hunks.at(s.hunk).anchor + ":" + s.rows};
}

std::vector<previewItem> hunksOf(const std::vector<previewItem>& items, const std::string& file) {
  std::vector<previewItem> out;
  for (const previewItem& it : items)
    if (it.file == file && !it.wholeFile) out.push_back(it);
  return out;
}

struct sameResultCase {
  std::string name;
  std::string base, worktree;
  std::vector<step> steps;
  bool sha256 = false;
};

void PrintTo(const sameResultCase& c, std::ostream* os) {
  *os << c.name;
}

std::string numbered(int from, int to, const std::string& eol = "\n",
                     const std::string& word = "line") {
  std::string s;
  for (int i = from; i <= to; ++i) s += word + " " + std::to_string(i) + eol;
  return s;
}

std::string replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& r) {
  for (const auto& [from, to] : r) text.replace(text.find(from), from.size(), to);
  return text;
}

class oneProcessSameResult : public ::testing::TestWithParam<sameResultCase> {};

// Each step runs one git process, and after each step the index holds what
// the rereading way gives for the same steps in a copy of the repository.
TEST_P(oneProcessSameResult, oneGitProcessAndTheRereadingWaysBytes) {
  const sameResultCase& c = GetParam();
  testing::scopedTempDir oneDir, wholeDir;
  for (const fs::path& dir : {oneDir.path(), wholeDir.path()}) {
    testing::shell(dir,
                   std::string("git init -q --object-format=") + (c.sha256 ? "sha256" : "sha1") +
                       " . && git config user.name T && git config user.email t@example.invalid");
    const testRepo r(dir);
    r.write("f.txt", c.base);
    r.write("g.txt", "other\n");
    r.commitAll();
    r.write("f.txt", c.worktree);
    r.write("g.txt", "other, changed\n");
  }
  const testRepo one(oneDir.path()), whole(wholeDir.path());
  // A file written in the tick the preview begins in is left to the
  // rereading way (as git treats a racily clean entry).
  settleClock(one);
  settleClock(whole);
  const std::vector<previewItem> oneHunks = hunksOf(one.preview(), "f.txt");
  const std::vector<previewItem> wholeHunks = hunksOf(whole.preview(), "f.txt");
  ASSERT_EQ(oneHunks.size(), wholeHunks.size());

  for (const step& s : c.steps) {
    SCOPED_TRACE(std::to_string(s.hunk) + ":" + s.rows);
    {
      testing::scopedChdir here(one.dir());
      auto git = hunkle::gitRepo::open(environment(), localFiles());
      ASSERT_TRUE(git);
      recordingGit recording(git->commands());
      auto done = hunkle::stageChange(git->through(recording), requestFor("f.txt", oneHunks, s));
      ASSERT_OK(done);
      EXPECT_EQ(*done, hunkle::addWay::oneProcess);
      const std::vector<std::string> commands = recording.commands();
      EXPECT_LE(commands.size(), 1u);
      EXPECT_EQ(commands, std::vector<std::string>(commands.size(), "apply"));
    }
    {
      testing::scopedChdir here(whole.dir());
      auto opened = hunkle::gitRepo::open(environment(), localFiles());
      ASSERT_TRUE(opened);
      // Without an index file to read, add takes the rereading way.
      const hunkle::gitRepo git = hunkle::gitRepo::at(
          opened->top(), opened->prefix(), opened->stateDir(), localFiles(), opened->commands());
      recordingGit recording(git.commands());
      auto done = hunkle::stageChange(git.through(recording), requestFor("f.txt", wholeHunks, s));
      ASSERT_OK(done);
      EXPECT_EQ(*done, hunkle::addWay::rereading);
      EXPECT_GE(recording.commands().size(), 1u);
    }
    EXPECT_EQ(one.indexBlob("f.txt"), whole.indexBlob("f.txt"));
  }
  EXPECT_EQ(one.writeTree(), whole.writeTree());
}

const std::string base30 = numbered(1, 30);

INSTANTIATE_TEST_SUITE_P(
    everyKindOfHunk, oneProcessSameResult,
    ::testing::Values(
        sameResultCase{"RowsOfOneHunkOverSeveralCalls",
                       base30,
                       replaced(base30, {{"line 3\n", "three\n"},
                                         {"line 4\n", "four\nfour and a half\n"},
                                         {"line 15\n", ""},
                                         {"line 25\n", "twenty-five\n"}}),
                       {{0, "2,4"}, {1, ""}, {0, "1,3"}, {2, "2"}, {0, "5"}, {2, "1"}, {0, ""}}},
        sameResultCase{"FirstAndLastLines",
                       base30,
                       replaced(base30, {{"line 1\n", "first\n"}, {"line 30\n", "last\nafter\n"}}),
                       {{1, "3"}, {0, ""}, {1, "1"}, {1, "2"}}},
        sameResultCase{"CarriageReturns",
                       numbered(1, 20, "\r\n"),
                       replaced(numbered(1, 20, "\r\n"),
                                {{"line 5\r\n", "five\r\n"}, {"line 16\r\n", "sixteen\r\nx\r\n"}}),
                       {{1, "3"}, {0, ""}, {1, "1-2"}}},
        sameResultCase{"RepeatedClosingBraces",
                       "int f() {\n  return 1;\n}\n\nint g() {\n  return 2;\n}\n",
                       "int f() {\n  if (x) {\n    return 1;\n  }\n  return 1;\n}\n\nint g() {\n"
                       "  if (y) {\n    return 2;\n  }\n  return 2;\n}\n",
                       {{0, "2"}, {0, "5"}, {0, "1,3"}, {0, "4,6"}}},
        // The second hunk's rows and context stand in the file twice, as far
        // apart as the first hunk's added lines: only its place tells them.
        sameResultCase{"RepeatedBlocks",
                       "top\n" + numbered(1, 7) + numbered(1, 7) + "end\n",
                       numbered(1, 7, "\n", "new") + "top\n" + numbered(1, 7) +
                           replaced(numbered(1, 7), {{"line 4\n", "four\n"}}) + "end\n",
                       {{0, ""}, {1, ""}}},
        // Rows -1 to -3 old, +4 to +6 new: each part stages in order.
        sameResultCase{"ThreeLinesReplacedMiddleFirst",
                       base30,
                       replaced(base30, {{"line 10\nline 11\nline 12\n", "A\nB\nC\n"}}),
                       {{0, "2,5"}, {0, "6"}, {0, "1,3-4"}}},
        sameResultCase{"RewriteInTwoParts",
                       numbered(1, 300),
                       numbered(1, 300, "\n", "new"),
                       {{0, "1-100,201-400"}, {0, "101-200,401-600"}}},
        sameResultCase{"Sha256Repository",
                       base30,
                       replaced(base30, {{"line 8\n", "eight\n"}, {"line 22\n", "x\ny\n"}}),
                       {{1, "2"}, {0, ""}, {1, "1,3"}},
                       true}),
    [](const ::testing::TestParamInfo<sameResultCase>& param) { return param.param.name; });

// When a condition of the one-process way does not hold, the rereading way
// decides: it stages what it can and refuses what it must, as before.
struct fallBackCase {
  std::string name;
  std::function<void(const testRepo&)> meanwhile;  // after the preview
  std::string refusal;                             // "" when the add stages
  std::string staged;                              // then: f.txt's index text
};

TEST(oneProcessFallBack, theRereadingWayDecidesWhenTheFileOrEntryMoved) {
  const std::string base = numbered(1, 20);
  const std::string edited = replaced(base, {{"line 3\n", "three\n"}, {"line 15\n", "fifteen\n"}});
  const std::string firstOnly = replaced(base, {{"line 3\n", "three\n"}});
  const std::string again = "; run git carve again";
  const std::vector<fallBackCase> cases = {
      {"ContentChanged", [&](const testRepo& r) { r.write("f.txt", edited + "more\n"); }, "",
       firstOnly},
      {"HunkItselfChanged",
       [&](const testRepo& r) {
         r.write("f.txt", replaced(edited, {{"three\n", "THREE\n"}}));
       },
       "the file changed since its changes were listed" + again, ""},
      {"Touched",
       [&](const testRepo& r) {
         fs::last_write_time(r.dir() / "f.txt", fs::file_time_type::clock::now());
       },
       "", firstOnly},
      {"OtherHunkStagedByGit",
       [&](const testRepo& r) {
         const std::string oid = r.gitOk({"hash-object", "-w", "--stdin"},
                                         replaced(base, {{"line 15\n", "fifteen\n"}}));
         r.gitOk({"update-index", "--cacheinfo", "100644," + oid.substr(0, 40) + ",f.txt"});
       },
       "", edited},
      {"EntryReplaced",
       [&](const testRepo& r) {
         const std::string oid = r.gitOk({"hash-object", "-w", "--stdin"}, "foreign\n");
         r.gitOk({"update-index", "--cacheinfo", "100644," + oid.substr(0, 40) + ",f.txt"});
       },
       "its staged content changed since the changes were listed" + again, ""},
  };
  for (const fallBackCase& c : cases) {
    SCOPED_TRACE(c.name);
    testRepo repo;
    repo.write("f.txt", base);
    repo.commitAll();
    repo.write("f.txt", edited);
    settleClock(repo);
    const std::vector<previewItem> hunks = hunksOf(repo.preview(), "f.txt");
    ASSERT_EQ(hunks.size(), 2u);
    c.meanwhile(repo);
    const auto before = repo.index();
    testing::scopedChdir here(repo.dir());
    auto git = hunkle::gitRepo::open(environment(), localFiles());
    ASSERT_TRUE(git);
    recordingGit recording(git->commands());
    const auto done =
        hunkle::stageChange(git->through(recording), requestFor("f.txt", hunks, {0, ""}));
    const std::vector<std::string> commands = recording.commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_NE(commands.front(), "apply");  // the rereading way reads first
    if (c.refusal.empty()) {
      ASSERT_OK(done);
      EXPECT_EQ(repo.indexBlob("f.txt"), c.staged);
    } else {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().message(), "cannot stage f.txt: " + c.refusal);
      EXPECT_EQ(repo.index(), before);
    }
  }
}

// Something staged between the read of the index file and git's write: git
// refuses the guarded patch, the rereading way finds the entry moved on,
// and the other write stays in place.
TEST(oneProcessFallBack, aWriteBetweenTheReadAndTheApplyIsRefused) {
  testRepo repo;
  repo.write("f.txt", numbered(1, 20));
  repo.commitAll();
  repo.write("f.txt", replaced(numbered(1, 20), {{"line 9\n", "nine\n"}}));
  settleClock(repo);
  const std::vector<previewItem> hunks = hunksOf(repo.preview(), "f.txt");
  ASSERT_EQ(hunks.size(), 1u);
  // Still holds the hunk's rows and context: only git's check of the blob
  // id tells it from the preview's.
  const std::string foreign =
      repo.gitOk({"hash-object", "-w", "--stdin"},
                 replaced(numbered(1, 20), {{"line 20\n", "line twenty\n"}}))
          .substr(0, 40);
  testing::scopedChdir here(repo.dir());
  auto git = hunkle::gitRepo::open(environment(), localFiles());
  ASSERT_TRUE(git);
  std::map<std::string, indexEntry> between;
  recordingGit recording(git->commands(), [&] {
    repo.gitOk({"update-index", "--cacheinfo", "100644," + foreign + ",f.txt"});
    between = repo.index();
  });
  const auto done =
      hunkle::stageChange(git->through(recording), requestFor("f.txt", hunks, {0, "1-2"}));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message(),
            "cannot stage f.txt: its staged content changed since the changes were listed; run "
            "git carve again");
  EXPECT_EQ(recording.commands().front(), "apply");  // the one-process way tried first
  EXPECT_EQ(repo.index(), between);
}

// A stamp is given only to a regular file on the clock's file system last
// changed before the preview began, and tells apart any change of what
// identifies the file's version.
TEST(worktreeStamp, onlyForFilesOlderThanThePreviewAndEveryFieldCounts) {
  platform::fileInfo file;
  file.type = platform::fileInfo::kind::regular;
  file.device = 8, file.inode = 1234, file.size = 56;
  file.modifiedNs = 1'000, file.changedNs = 2'000;
  const std::string stamp = hunkle::worktreeStamp(file);
  EXPECT_EQ(hunkle::worktreeStamp(file, {2'001, 8}), stamp);
  EXPECT_EQ(hunkle::worktreeStamp(file, {2'000, 8}), "");  // changed as the preview began
  EXPECT_EQ(hunkle::worktreeStamp(file, {1'000, 8}), "");
  EXPECT_EQ(hunkle::worktreeStamp(file, {5'000, 9}), "");  // another file system's clock
  EXPECT_EQ(hunkle::worktreeStamp(std::nullopt, {5'000, 8}), "");
  platform::fileInfo link = file;
  link.type = platform::fileInfo::kind::symlink;
  EXPECT_EQ(hunkle::worktreeStamp(link, {5'000, 8}), "");

  const std::vector<std::function<void(platform::fileInfo&)>> changes = {
      [](platform::fileInfo& f) { ++f.device; },    [](platform::fileInfo& f) { ++f.inode; },
      [](platform::fileInfo& f) { ++f.size; },      [](platform::fileInfo& f) { ++f.modifiedNs; },
      [](platform::fileInfo& f) { ++f.changedNs; },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    platform::fileInfo other = file;
    changes[i](other);
    EXPECT_NE(hunkle::worktreeStamp(other), stamp) << i;
  }
}

}  // namespace
}  // namespace carve::hunkletest
