// End-to-end runs of the installed programs on change sets too large for one
// answer, carved over several runs, and on new files, which the model is
// shown with their opening lines unless they are binary, marked -diff, too
// large or named like a key or a secret; and on tracked files whose names
// could never be staged as the model would name them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/carve_run_harness.h"
#include "json/json.h"
#include "support/test_support.h"

namespace carve {
namespace {

namespace fs = std::filesystem;
using testing::carveSandbox;
using testing::describeDifference;
using testing::headTree;
using testing::shell;
using testing::snapshot;
using testing::writeFile;

class BitesAndNewFilesE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(carveSandbox::installedBin() / "git-carve"))
        << "install git-carve into " << CARVE_TEST_PREFIX;
  }
  const fs::path& repo() const { return sandbox.repo(); }
  carveSandbox sandbox;
};

// The number of changes a request put before the model: its hunks and its
// untracked files.
std::size_t changesAsked(const std::string& body) {
  const testing::askedAbout asked = testing::whatWasAsked(body);
  auto doc = json::document::parse(body);
  std::size_t hunks = 0;
  if (doc) {
    std::string user;
    for (const auto& m : doc->root().members())
      if (m.key == "messages") user = m.val.elements().at(1).members().at(1).val.text();
    const std::string source = user.substr(user.find("\n\n") + 2);  // outlives `input`
    auto input = json::document::parse(source);
    if (input)
      for (const auto& m : input->root().members())
        if (m.key == "hunks") hunks = m.val.elements().size();
  }
  return hunks + asked.untracked.size();
}

// 600 hunks in 60 files of 6 folders, and a staged file: run after run, each
// sending at most the budget and saying what remains, until nothing is left;
// every file is as it was, and HEAD holds it all.
TEST_F(BitesAndNewFilesE2E, ALargeChangeSetIsCarvedOverSeveralRuns) {
  std::string base;
  for (int line = 1; line <= 100; ++line) base += "line " + std::to_string(line) + "\n";
  // File f of the ten in folder d<f % 6>, its name built by appending: g++ 12
  // at -O2 takes "d" + std::to_string(n) for a copy out of bounds.
  const auto fileOf = [&](int f) {
    std::string folder = "d", name = "f";
    folder += std::to_string(f % 6);
    name += std::to_string(f);
    name += ".txt";
    return repo() / folder / name;
  };
  for (int f = 0; f < 60; ++f) writeFile(fileOf(f), base);
  shell(repo(), "git add -A && git commit -q -m Initial");
  for (int f = 0; f < 60; ++f) {
    std::string text = base;
    for (int h = 0; h < 10; ++h) {  // ten hunks, ten lines apart
      const std::string line = "line " + std::to_string(5 + h * 10) + "\n";
      text.replace(text.find(line), line.size(), "changed " + std::to_string(h) + "\n");
    }
    writeFile(fileOf(f), text);
  }
  shell(repo(), "git add d5/f59.txt");
  const testing::treeSnapshot before = snapshot(repo());
  sandbox.service().setReplies(R"([{"planner": "spread", "commits": 2}])");

  constexpr std::size_t budget = 150;
  std::size_t runs = 0, asked = 0;
  for (; runs < 10; ++runs) {
    const platform::processResult r =
        sandbox.run({}, {{"GIT_CARVE_MAX_CHANGES", std::to_string(budget)}});
    ASSERT_EQ(r.code, 0) << r.errorOutput;
    if (r.output == "No changes found.\n") break;
    const auto requests = sandbox.service().requests();
    ASSERT_EQ(requests.size(), asked + 1);
    EXPECT_LE(changesAsked(requests.back().body), budget) << "run " << runs + 1;
    asked = requests.size();
    const std::size_t remain = 600 - std::min<std::size_t>(600, budget * (runs + 1));
    if (remain > 0) {
      EXPECT_NE(r.errorOutput.find("; " + std::to_string(remain) + " remain: run git carve again"),
                std::string::npos)
          << r.errorOutput;
    } else {
      EXPECT_EQ(r.errorOutput, "");
    }
  }
  EXPECT_EQ(runs, 4u) << "600 changes, 150 a run";
  EXPECT_EQ(describeDifference(before, snapshot(repo())), "");
  EXPECT_EQ(shell(repo(), "git status --porcelain"), "");
  EXPECT_EQ(describeDifference(before, headTree(repo())), "");
  // The staged file went with the first bite.
  EXPECT_NE(
      testing::whatWasAsked(sandbox.service().requests().at(0).body).hunkFiles.count("d5/f59.txt"),
      0u);
}

// New files are shown with their opening lines, once, as objects; a binary
// file, one marked -diff, one over the size limit and ones named like keys
// or secrets are shown by name and size only: their bytes never leave the
// machine. Every one of them is committed.
TEST_F(BitesAndNewFilesE2E, NewFilesAreShownWithTheirLinesButNeverTheirSecrets) {
  writeFile(repo() / "a.txt", "a\n");
  shell(repo(), "git add a.txt && git commit -q -m Initial");
  writeFile(repo() / "notes.md", "# Plans\nfirst line of the notes\nsecond line\n");
  writeFile(repo() / "blob.bin", std::string("BINARY-BYTES\0\1\2", 15));
  writeFile(repo() / "raw.dat", "RAW-CONTENT\n");
  writeFile(repo() / ".gitattributes", "raw.dat -diff\n");
  writeFile(repo() / ".env", "API_TOKEN=very-secret-1\n");
  writeFile(repo() / "keys" / "id_rsa", "PRIVATE-KEY-2\n");
  writeFile(repo() / "server.pem", "CERTIFICATE-3\n");
  writeFile(repo() / "big.txt", std::string(1100 * 1024, 'B') + "\n");
  const testing::treeSnapshot before = snapshot(repo());
  sandbox.service().setReplies(R"([{"planner": "spread", "commits": 1}])");
  const platform::processResult r = sandbox.run();
  ASSERT_EQ(r.code, 0) << r.errorOutput;

  const auto requests = sandbox.service().requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& body = requests[0].body;
  const testing::askedAbout asked = testing::whatWasAsked(body);
  EXPECT_EQ(asked.newFiles,
            (std::vector<std::string>{".env", ".gitattributes", "big.txt", "blob.bin",
                                      "keys/id_rsa", "notes.md", "raw.dat", "server.pem"}));
  EXPECT_EQ(asked.untracked, std::vector<std::string>{}) << "each new file is offered once";
  EXPECT_NE(body.find("+first line of the notes\\\\n+second line"), std::string::npos);
  for (const char* hidden : {"BINARY-BYTES", "RAW-CONTENT", "very-secret-1", "PRIVATE-KEY-2",
                             "CERTIFICATE-3", "BBBBBBBB"})
    EXPECT_EQ(body.find(hidden), std::string::npos) << hidden << " left the machine";
  for (const char* why : {"not shown: binary", "not shown: its diff attribute is unset",
                          "not shown: its name marks a key or a secret", "not shown: too large"})
    EXPECT_NE(body.find(why), std::string::npos) << why;
  EXPECT_EQ(describeDifference(before, snapshot(repo())), "");
  EXPECT_EQ(shell(repo(), "git status --porcelain"), "");
}

// A tracked file whose name begins or ends with white space could never be
// staged by the name the model would give back: its changes are left out
// with one line and never sent.
TEST_F(BitesAndNewFilesE2E, ATrackedNameWithBlankEndsIsLeftOut) {
  writeFile(repo() / " notes.txt", "one\n");
  writeFile(repo() / "a.txt", "a\n");
  shell(repo(), "git add -A && git commit -q -m Initial");
  writeFile(repo() / " notes.txt", "one\ntwo\n");
  writeFile(repo() / "a.txt", "a\nb\n");
  sandbox.service().setReplies(R"([{"planner": "spread", "commits": 1}])");
  const platform::processResult r = sandbox.run();
  ASSERT_EQ(r.code, 0) << r.errorOutput;
  EXPECT_EQ(r.errorOutput,
            "skipped changes of \" notes.txt\": its name begins or ends with white space\n");
  const auto requests = sandbox.service().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(testing::whatWasAsked(requests[0].body).hunkFiles, std::set<std::string>{"a.txt"});
  EXPECT_EQ(shell(repo(), "git status --porcelain"), " M \" notes.txt\"\n");
}

}  // namespace
}  // namespace carve
