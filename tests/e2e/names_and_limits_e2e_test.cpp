// End-to-end runs of the installed git-carve and hunkle on untracked names
// that could not be committed as the model would name them, and on texts
// too long for one argument or one error line.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/carve_run_harness.h"
#include "support/test_support.h"

namespace carve {
namespace {

namespace fs = std::filesystem;
using testing::carveSandbox;
using testing::headTree;
using testing::jsonString;
using testing::readFile;
using testing::shell;
using testing::snapshot;
using testing::writeFile;

class NamesAndLimitsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(carveSandbox::installedBin() / "git-carve"))
        << "install git-carve into " << CARVE_TEST_PREFIX;
  }

  std::string git(const std::string& command) { return shell(repo, "git " + command); }

  carveSandbox sandbox;
  const fs::path repo = sandbox.repo();
};

// Beside a tracked notes.txt with changes, untracked names that trimming
// would turn into "notes.txt" (or that the model would see with U+FFFD, or
// that are repositories of their own) are neither sent nor committed, and
// standard error names each of them; the other odd names are committed under
// their own names.
TEST_F(NamesAndLimitsE2E, OnlyUntrackedNamesThatExistAreOffered) {
  struct untracked {
    std::string name;
    std::string line;  // on standard error; empty: offered and committed
  };
  const std::string spaced = ": its name begins or ends with white space";
  const untracked names[] = {
      {"\tnotes.txt", "skipped untracked file \"\\tnotes.txt\"" + spaced},
      {" notes.txt", "skipped untracked file \" notes.txt\"" + spaced},
      {"a\tb.txt", ""},
      {"caf\xe9.txt", "skipped untracked file \"caf\\xe9.txt\": its name is not valid UTF-8"},
      {"notes.txt ", "skipped untracked file \"notes.txt \"" + spaced},
      {"notes.txt\xc2\xa0", "skipped untracked file \"notes.txt\\u00a0\"" + spaced},
      {"say \"hi\".txt", ""},
  };
  writeFile(repo / "notes.txt", "tracked\n");
  git("add notes.txt && git commit -q -m Initial && git tag base");
  writeFile(repo / "notes.txt", "tracked\nand changed\n");
  for (const untracked& u : names) writeFile(repo / u.name, "the file " + u.name + "\n");
  fs::create_directories(repo / "vendor/lib");
  shell(repo / "vendor/lib", "git init -q && echo inner > inner.txt");
  const auto before = snapshot(repo);
  // The stand-in planner commits everything it is told about.
  sandbox.service().setReplies(R"([{"planner": true}])");

  const auto r = sandbox.run();
  ASSERT_EQ(r.code, 0) << r.errorOutput;
  std::string wantErr;  // in git's order of names
  for (const untracked& u : names)
    if (!u.line.empty()) wantErr += u.line + "\n";
  wantErr += "skipped nested repositories, which are not submodules: \"vendor/lib/\"\n";
  EXPECT_EQ(r.errorOutput, wantErr);

  const auto requests = sandbox.service().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(testing::whatWasAsked(requests[0].body).newFiles,
            (std::vector<std::string>{"a\tb.txt", "say \"hi\".txt"}));
  EXPECT_EQ(testing::whatWasAsked(requests[0].body).untracked, std::vector<std::string>{});

  // Every file committed holds its own bytes; the left-out ones stay untracked.
  std::set<std::string> committed, leftOut = {"vendor/lib/"};
  for (const auto& [path, bytes] : headTree(repo)) {
    committed.insert(path);
    EXPECT_EQ(bytes, before.at(path)) << path;
  }
  std::set<std::string> wantCommitted = {"notes.txt"};
  for (const untracked& u : names) (u.line.empty() ? wantCommitted : leftOut).insert(u.name);
  EXPECT_EQ(committed, wantCommitted);
  std::set<std::string> stillUntracked;
  std::istringstream listed(git("ls-files -z --others --exclude-standard | tr '\\0' '\\n'"));
  for (std::string line; std::getline(listed, line);) stillUntracked.insert(line);
  EXPECT_EQ(stillUntracked, leftOut);
  EXPECT_EQ(git("diff --cached --name-only"), "");
  EXPECT_EQ(snapshot(repo), before);
}

// A plan whose message is 300 KB: longer than one argument may be, so git
// gets it through a file, which is gone afterwards.
TEST_F(NamesAndLimitsE2E, AMessageLongerThanAnArgumentIsCommittedWhole) {
  writeFile(repo / "a.txt", "one\n");
  git("add a.txt && git commit -q -m Initial");
  writeFile(repo / "a.txt", "two\n");
  std::string body;
  while (body.size() < 300000) body += "word" + std::to_string(body.size() % 97) + " ";
  sandbox.modelAnswers(R"([{"message": )" + jsonString("Long\n\n" + body) +
                       R"(, "changes": [{"file": "a.txt", "lines": "", "anchor": ""}]}])");
  fs::create_directories(sandbox.home() / "tmp");

  const auto r = sandbox.run({}, {{"TMPDIR", (sandbox.home() / "tmp").string()}});
  ASSERT_EQ(r.code, 0) << r.errorOutput.substr(0, 2000);
  EXPECT_EQ(r.errorOutput, "");
  EXPECT_GT(r.output.size(), 300000u);
  // The message is committed exactly as printed (the stored one ends in a
  // line break, and --format=%B adds one).
  EXPECT_TRUE(git("log -1 --format=%B") == r.output + "\n") << "the commit's message differs";
  EXPECT_EQ(git("log --format=%s"), "Long\nInitial\n");
  EXPECT_EQ(git("status --porcelain"), "");
  EXPECT_TRUE(fs::is_empty(sandbox.home() / "tmp"));
}

// Texts from the model far longer than an argument may be reach standard
// error cut short: the error line stays one short line.
TEST_F(NamesAndLimitsE2E, ErrorLinesStayShort) {
  writeFile(repo / "a.txt", "one\n");
  git("add a.txt && git commit -q -m Initial");
  writeFile(repo / "a.txt", "two\n");
  const std::string longAnchor(300000, 'A');
  std::string body;
  while (body.size() < 300000) body += "refused ";
  // A hook that refuses every commit.
  writeFile(repo / ".git/hooks/pre-commit", "#!/bin/sh\necho 'hook says no'\nexit 1\n");
  fs::permissions(repo / ".git/hooks/pre-commit", fs::perms::owner_all);
  struct testCase {
    std::string name;
    std::string plan;
    std::string errorStart;  // the line up to the long text
    std::string errorEnd;    // the line's end after it
  };
  const testCase cases[] = {
      {"an anchor of 300 KB",
       R"([{"message": "M", "changes": [{"file": "a.txt", "lines": "", "anchor": ")" + longAnchor +
           R"("}]}])",
       "failed to stage change for proposed commit 1: hunkle add fallback by anchor failed for "
       "a.txt: hunkle add a.txt --anchor " +
           std::string(200, 'A') + "\u2026(300000 bytes): ",
       "\n"},
      {"an anchor of 100 KB, which hunkle is given and quotes",
       R"([{"message": "M", "changes": [{"file": "a.txt", "anchor": ")" +
           longAnchor.substr(200000) + R"("}]}])",
       "failed to stage change for proposed commit 1: hunkle add fallback by anchor failed for "
       "a.txt: hunkle add a.txt --anchor " +
           std::string(200, 'A') + "\u2026(100000 bytes): hunkle: invalid anchor \"" +
           std::string(200, 'A') + "\u2026(100000 bytes)\"\n",
       ""},
      {"a file name of 300 KB",
       R"([{"message": "M", "changes": [{"file": ")" + std::string(300000, 'f') +
           R"(", "lines": "1:1", "anchor": "1"}]}])",
       "failed to stage change for proposed commit 1: hunkle add fallback by anchor failed for " +
           std::string(200, 'f') + "\u2026(300000 bytes): hunkle add " + std::string(200, 'f') +
           "\u2026(300000 bytes) --anchor 1: ",
       "\n"},
      {"a message of 300 KB that the hook refuses",
       R"([{"message": )" + jsonString("Refused\n\n" + body) +
           R"(, "changes": [{"file": "a.txt", "lines": "", "anchor": ""}]}])",
       "failed to create proposed commit 1: git commit -F ", ": hook says no\n"},
  };
  for (const testCase& c : cases) {
    SCOPED_TRACE(c.name);
    sandbox.modelAnswers(c.plan);
    const auto r = sandbox.run();
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.output, "");
    EXPECT_LT(r.errorOutput.size(), 1000u) << r.errorOutput.substr(0, 1000);
    EXPECT_TRUE(r.errorOutput.starts_with(c.errorStart)) << r.errorOutput.substr(0, 1000);
    EXPECT_TRUE(r.errorOutput.ends_with(c.errorEnd)) << r.errorOutput.substr(0, 1000);
    EXPECT_EQ(std::count(r.errorOutput.begin(), r.errorOutput.end(), '\n'), 1);
    EXPECT_EQ(git("log --format=%s"), "Initial\n");
    git("reset -q");
  }
}

}  // namespace
}  // namespace carve
