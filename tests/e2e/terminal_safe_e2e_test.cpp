// Nothing the installed programs print is acted on by a terminal: escape
// sequences, carriage returns, backspaces, C1 controls and bidirectional
// overrides from a model's message, a file name, a model answer or a preview
// that cannot be read, or a hunkle error, reach standard output and standard
// error as visible escapes, while the commit keeps the message as formatted.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/carve_run_harness.h"
#include "platform/process.h"
#include "support/test_support.h"

namespace carve {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::carveSandbox;
using testing::jsonString;
using testing::shell;
using testing::writeFile;

// A message that sets the window title, colours, overwrites itself with a
// carriage return and backspaces, clears the screen, sends a C1 CSI and NEL,
// reverses "exe.png" and hides a tail behind a NUL; the body isolates and
// deletes.
const std::string hostileMessage =
    "Set \x1b]0;pwned\x07title \x1b[31mred\x1b[0m over\r\b\bwrite\x1b[2J\x1b[H \u009b31m"
    " \u0085 \u202egnp.exe\0 and more\n\nBody \x1b[1mbold\x1b[0m \u2066iso\u2069 \x7f end"s;
// The message as formatted and committed: the NUL dropped, nothing else.
const std::string committedMessage =
    "Set \x1b]0;pwned\x07title \x1b[31mred\x1b[0m over\r\b\bwrite\x1b[2J\x1b[H \u009b31m"
    " \u0085 \u202egnp.exe and more\n\nBody \x1b[1mbold\x1b[0m \u2066iso\u2069 \x7f end";
// The message as printed.
const std::string shownMessage =
    "Set \\x1b]0;pwned\\x07title \\x1b[31mred\\x1b[0m over\\x0d\\x08\\x08write\\x1b[2J\\x1b[H "
    "\\u009b31m \\u0085 \\u202egnp.exe and more\n\nBody \\x1b[1mbold\\x1b[0m \\u2066iso\\u2069 "
    "\\x7f end\n";

class TerminalSafeE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(carveSandbox::installedBin() / "git-carve"))
        << "install git-carve into " << CARVE_TEST_PREFIX;
    writeFile(repo / "a.txt", "a\n");
    shell(repo, "git add a.txt && git commit -q -m Initial");
  }

  carveSandbox sandbox;
  const fs::path repo = sandbox.repo();
};

TEST_F(TerminalSafeE2E, MessagesAndFileNamesArePrintedAsVisibleEscapes) {
  const std::string newFile = "new/\x1b]0;t\x07\x1b[31mevil\r\b\u202etxt.sh";
  const std::string outside = "old/\x1b[2J\u009b\u2067x";
  fs::create_directories(repo / "new");
  writeFile(repo / newFile, "#!/bin/sh\n");
  // The first commit takes the new file; the second names a file outside the
  // filter, and its error line shows that name.
  sandbox.modelAnswers(R"([{"message": )" + jsonString(hostileMessage) +
                       R"(, "changes": [{"file": )" + jsonString(newFile) +
                       R"(, "lines": "", "anchor": ""}]}, {"message": "Second", "changes": [)"
                       R"({"file": )" +
                       jsonString(outside) + R"(, "lines": "", "anchor": ""}]}])");

  const platform::processResult r = sandbox.run({"new/"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.output, shownMessage);
  EXPECT_EQ(r.errorOutput,
            "failed to stage change for proposed commit 2: change "
            "old/\\x1b[2J\\u009b\\u2067x is outside the requested path filter\n");
  const std::string commit = shell(repo, "git cat-file commit HEAD");
  EXPECT_EQ(commit.substr(commit.find("\n\n") + 2), committedMessage + "\n");
  EXPECT_EQ(shell(repo, "git ls-files -z new"), newFile + '\0');
}

TEST_F(TerminalSafeE2E, UndecodableAnswerAndPreviewAreShownAsVisibleEscapes) {
  writeFile(repo / "a.txt", "b\n");
  sandbox.modelAnswers("Sure!\x1b[2J\x1b[3J\r\u202e]nalp[\u009d0;x\u009c");
  platform::processResult r = sandbox.run();
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.errorOutput,
            "Invalid JSON from model:\n"
            "Sure!\\x1b[2J\\x1b[3J\\x0d\\u202e]nalp[\\u009d0;x\\u009c\n"
            "model returned invalid JSON\n");

  // A hunk tool that prints no JSON but a terminal's commands.
  const fs::path tools = sandbox.home() / "tools";
  fs::create_directories(tools);
  writeFile(tools / "hunkle", "#!/bin/sh\nprintf 'oops\\033[2J\\r\\302\\233\\342\\201\\246\\n'\n");
  fs::permissions(tools / "hunkle", fs::perms::owner_all);
  r = sandbox.run({}, {{"PATH", tools.string() + ":" + carveSandbox::installedBin().string() +
                                    ":/usr/bin:/bin"}});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.errorOutput,
            "Invalid output from hunkle preview --all --json:\n"
            "oops\\x1b[2J\\x0d\\u009b\\u2066\n"
            "hunkle preview returned invalid JSON\n");
}

TEST_F(TerminalSafeE2E, HunkleEchoesWhatItQuotesAsVisibleEscapes) {
  platform::processSpec child;
  child.program = (carveSandbox::installedBin() / "hunkle").string();
  child.args = {"add", "a.txt", "--anchor", "\x1b]0;x\x07\u202e9"};
  child.outputs = platform::processSpec::capture::separate;
  child.directory = repo.string();
  const platform::processResult r = platform::runProcess(child);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.errorOutput.find("\\x1b]0;x\\x07\\u202e9"), std::string::npos) << r.errorOutput;
  EXPECT_EQ(r.errorOutput.find_first_of("\x1b\x07"), std::string::npos) << r.errorOutput;
  EXPECT_EQ(r.errorOutput.find("\u202e"), std::string::npos) << r.errorOutput;
}

// hunkle's preview escapes DEL, C1 controls and bidirectional controls in
// its JSON, so that it can be printed on a terminal; git-carve reads the
// escaped name back as the file's own, the escapes reach the model as they
// stand, and the change is committed under its name.
TEST_F(TerminalSafeE2E, PreviewEscapesForATerminalAndReadsBackUnchanged) {
  const std::string name = "r\u202egnp.txt";
  const std::string changed = "a\x7f \u009b[2J \u2066x\u2069\n";
  writeFile(repo / name, "a\n");
  shell(repo, "git add . && git commit -q -m Name");
  writeFile(repo / name, changed);

  platform::processSpec preview;
  preview.program = (carveSandbox::installedBin() / "hunkle").string();
  preview.args = {"preview", "--all", "--json"};
  preview.outputs = platform::processSpec::capture::separate;
  preview.directory = repo.string();
  const platform::processResult shown = platform::runProcess(preview);
  ASSERT_TRUE(shown.succeeded()) << shown.errorOutput;
  for (const std::string raw : {"\x7f", "\u009b", "\u202e", "\u2066", "\u2069"})
    EXPECT_EQ(shown.output.find(raw), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find(R"("file":"r\u202egnp.txt")"), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find(R"(+2 a\u007f \u009b[2J \u2066x\u2069\n)"), std::string::npos)
      << shown.output;

  sandbox.modelAnswers(R"([{"message": "Odd name", "changes": [{"file": )" + jsonString(name) +
                       R"(, "lines": "", "anchor": ""}]}])");
  const platform::processResult r = sandbox.run();
  ASSERT_EQ(r.code, 0) << r.errorOutput;
  EXPECT_EQ(r.output, "Odd name\n");
  EXPECT_EQ(shell(repo, "git show HEAD:" + name), changed);
  EXPECT_EQ(shell(repo, "git status --porcelain"), "");
  const auto requests = sandbox.service().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].body.find(R"(r\\u202egnp.txt)"), std::string::npos) << requests[0].body;
  EXPECT_EQ(requests[0].body.find("\u202e"), std::string::npos);
}

}  // namespace
}  // namespace carve
