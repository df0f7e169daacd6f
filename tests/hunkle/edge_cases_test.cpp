// hunkle against real git: line selections inside text hunks, endings of
// lines and files, hostile configuration and refused selections.
#include <gtest/gtest.h>

#include <fstream>

#include "hunkle/hunkle_harness.h"

namespace carve::hunkletest {
namespace {

// One `add --lines` call (optionally after a commit) and the index blob it
// must leave.
struct narrowStep {
  std::string items;
  // Commits what the earlier steps staged before this step runs, so its selection is used after
  // HEAD has moved.
  bool commitFirst;
  // The whole text of the blob after this step, not only the change it makes.
  std::string expected;
};

// The base is committed and the worktree text written over it once; all steps then work on the
// same index, each building on the one before.
struct narrowCase {
  const char* name;
  std::string base, worktree;
  std::vector<narrowStep> steps;
};

// GoogleTest finds this by overload when it prints a parameter; without it a failure would show
// the struct as raw bytes.
void PrintTo(const narrowCase& c, std::ostream* os) {
  *os << c.name;
}

class NarrowSelection : public ::testing::TestWithParam<narrowCase> {};

// There is one preview, before the first step, and its base is used for all of them. Line numbers
// therefore keep counting in the texts as first listed, whatever has been staged or committed
// since.
TEST_P(NarrowSelection, StagesExactlyTheNamedLinesAcrossCommits) {
  const narrowCase& c = GetParam();
  testRepo repo;
  repo.write("f.txt", c.base);
  repo.commitAll();
  repo.write("f.txt", c.worktree);
  repo.preview();
  const std::string base = repo.base("f.txt");
  // The steps change the index and HEAD, yet this must be equal at the end: staging may not touch
  // the worktree.
  const worktreeSnapshot before = repo.snapshot();
  for (const narrowStep& step : c.steps) {
    if (step.commitFirst) repo.commit();
    addLines(repo, "f.txt", base + ":" + step.items);
    EXPECT_EQ(visible(repo.indexBlob("f.txt").value_or("<none>")), visible(step.expected))
        << "after " << step.items;
  }
  EXPECT_EQ(repo.snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Hunkle, NarrowSelection,
    ::testing::Values(
        narrowCase{"ReplaceFirstLineThenSecond",
                   "x\na\nb\ny\n",
                   "x\nA\nB\ny\n",
                   {{"-2,+2", false, "x\nA\nb\ny\n"}, {"-3,+3", true, "x\nA\nB\ny\n"}}},
        narrowCase{"AddedSecondLineAloneGoesAfterTheOldLines",
                   "x\na\nb\ny\n",
                   "x\nA\nB\ny\n",
                   {{"+3", false, "x\na\nb\nB\ny\n"}, {"-2-3,+2", true, "x\nA\nB\ny\n"}}},
        narrowCase{"AddedFirstLineAloneFollowsItsOldLine",
                   "x\na\nb\ny\n",
                   "x\nA\nB\ny\n",
                   {{"+2", false, "x\na\nA\nb\ny\n"}}},
        narrowCase{
            "DeletedLineAlone", "x\na\nb\ny\n", "x\nA\nB\ny\n", {{"-3", false, "x\na\ny\n"}}},
        narrowCase{
            "PureDeletionSplitOverThreeCommits",
            "a\nb\nc\nd\ne\n",
            "a\ne\n",
            {{"-3", false, "a\nb\nd\ne\n"}, {"-2", true, "a\nd\ne\n"}, {"-4", true, "a\ne\n"}}},
        narrowCase{"TwoHunksOfOneFileInOneCommitLaterHunkFirst",
                   "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n",
                   "1\nB\n3\n4\n5\n6\n7\n8\n9\n10\nK\n12\n",
                   {{"-11,+11", false, "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\nK\n12\n"},
                    {"-2,+2", false, "1\nB\n3\n4\n5\n6\n7\n8\n9\n10\nK\n12\n"}}},
        narrowCase{"InsertBeforeLastLineWithoutNewline",
                   "l1\nl2\nl3",
                   "l1\nl2\nl2.2\nl3\n",
                   {{"+3", false, "l1\nl2\nl3\nl2.2\n"}, {"-3,+4", true, "l1\nl2\nl2.2\nl3\n"}}},
        narrowCase{"NewLastLineWithoutNewlineAfterKeptOldLine",
                   "a\nb\n",
                   "a\nc",
                   {{"+2", false, "a\nb\nc"}, {"-2", true, "a\nc"}}},
        narrowCase{"RepeatOnceEverythingIsStagedAndTheOldLastLineGainsANewline",
                   "b\nt",
                   "b\nt\nz",
                   {{"-2", false, "b\n"},
                    {"+3", false, "b\nz"},
                    {"+2", false, "b\nt\nz"},
                    {"+2", false, "b\nt\nz"}}},
        narrowCase{"CarriageReturnsKeptWithoutConversion",
                   "a\r\nb\r\nc\r\n",
                   "a\r\nB\r\nc\r\nd\n",
                   {{"-2,+2", false, "a\r\nB\r\nc\r\n"}, {"+4", true, "a\r\nB\r\nc\r\nd\n"}}},
        narrowCase{"MixedLineEndingsUnchanged",
                   "a\r\nb\nc\r\n",
                   "a\r\nb\nX\r\nc\r\nY\n",
                   {{"+5", false, "a\r\nb\nc\r\nY\n"}, {"+3", false, "a\r\nb\nX\r\nc\r\nY\n"}}},
        narrowCase{"AlreadyStagedLinesAreSatisfied",
                   "x\na\nb\ny\n",
                   "x\nA\nB\ny\n",
                   {{"-2,+2", false, "x\nA\nb\ny\n"},
                    {"+2,-2-3,+3,-2", true, "x\nA\nB\ny\n"},
                    {"-2-3,+2-3", false, "x\nA\nB\ny\n"}}}),
    [](const auto& param) { return std::string(param.param.name); });

// Files whose hunks, staged one by one, must end exactly at the worktree.
struct wholeCase {
  const char* name;
  std::string base, worktree;
};

void PrintTo(const wholeCase& c, std::ostream* os) {
  *os << c.name;
}

// Each case runs in two fresh repositories, once by lines and once by anchors.
class EveryHunkStaged : public ::testing::TestWithParam<wholeCase> {};

// In reverse order, no hunk staged so far has moved the lines of those still to come. In listed
// order each one can shift the text after it in the index, and the later anchors must still find
// their place. Both ways have to end at the same text.
TEST_P(EveryHunkStaged, EndsAtTheWorktreeByLinesInReverseAndByAnchorsInOrder) {
  const wholeCase& c = GetParam();
  for (const bool byAnchor : {false, true}) {
    SCOPED_TRACE(byAnchor ? "by anchor" : "by lines");
    testRepo repo;
    repo.write("f.txt", c.base);
    repo.commitAll();
    repo.write("f.txt", c.worktree);
    auto hunks = itemsOf(repo.preview(), "f.txt");
    ASSERT_FALSE(hunks.empty());
    if (!byAnchor) std::reverse(hunks.begin(), hunks.end());
    for (const previewItem& h : hunks) {
      // An emptied file and a filled one must be listed as line hunks as well, not as whole-file
      // changes.
      EXPECT_FALSE(h.wholeFile);
      if (byAnchor)
        addAnchor(repo, "f.txt", h.anchor);
      else
        addLines(repo, "f.txt", h.lines);
    }
    EXPECT_EQ(visible(repo.indexBlob("f.txt").value_or("<none>")), visible(c.worktree));
    // Staging writes a new entry, which must keep the mode of an ordinary file that is not
    // executable.
    EXPECT_EQ(repo.indexMode("f.txt"), "100644");
    // Brings the file times and sizes in the index up to date first; otherwise diff-files could
    // report a file as changed although its content is equal.
    repo.git({"update-index", "-q", "--refresh"});
    EXPECT_EQ(repo.git({"diff-files", "--quiet"}).exitCode, 0);
  }
}

// Most cases sit at an edge: the first or last line, an empty side, or a final newline on one
// side, both or neither. In "IdenticalLines" there are only braces and blank lines, so the text
// alone cannot tell where a line belongs. In "LoneCarriageReturnAtEnd" the last character is a
// carriage return with no line feed after it, which is part of the line.
INSTANTIATE_TEST_SUITE_P(
    Hunkle, EveryHunkStaged,
    ::testing::Values(wholeCase{"InsertAtStart", "a\nb\n", "new\na\nb\n"},
                      wholeCase{"ChangeFirstAndLastOfTen", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n",
                                "one\n2\n3\n4\n5\n6\n7\n8\n9\nten\n"},
                      wholeCase{"InsertAtEnd", "a\nb\n", "a\nb\nc\n"},
                      wholeCase{"FileEmptied", "a\nb\n", ""},
                      wholeCase{"EmptyFileFilled", "", "a\nb\n"},
                      wholeCase{"NewlineAddedAtEnd", "a\nb", "a\nb\n"},
                      wholeCase{"NewlineRemovedAtEnd", "a\nb\n", "a\nb"},
                      wholeCase{"BothWithoutNewline", "a\nb", "a\nc"},
                      wholeCase{"InsertBeforeLineWithoutNewline", "a\nb", "a\nx\nb"},
                      wholeCase{"CarriageReturnLines", "a\r\nb\r\n", "a\r\nx\r\nb\r\n"},
                      wholeCase{"CarriageReturnsRemoved", "a\r\nb\r\n", "a\nb\n"},
                      wholeCase{"LoneCarriageReturnAtEnd", "a\nb\r", "a\nc\r"},
                      wholeCase{"IdenticalLines", "}\n\n}\n\n}\n", "}\n}\n\n\n}\n}\n"},
                      wholeCase{"WhitespaceErrors", "a\n", "a \n\t\n \n"},
                      wholeCase{"ManyHunks",
                                "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n17\n",
                                "x\n2\n3\n4\n5\n6\n7\n8\ny\n10\n11\n12\n13\n14\n15\n16\nz\n"}),
    [](const auto& param) { return std::string(param.param.name); });

// The line-ending conversions of git add apply to the worktree side only.
TEST(HunkleConversion, AutocrlfAndEolAttributeStageLineFeeds) {
  // An attribute and a configuration setting can each ask for CRLF in the worktree; both must lead
  // to the same blobs.
  for (const bool attribute : {false, true}) {
    SCOPED_TRACE(attribute ? "eol=crlf attribute" : "core.autocrlf");
    testRepo repo;
    if (attribute) {
      // Has to be there before the first commit, so that f.txt is already converted when it is
      // added.
      repo.write(".gitattributes", "* text=auto eol=crlf\n");
    } else {
      repo.gitOk({"config", "core.autocrlf", "true"});
    }
    repo.write("f.txt", "a\r\nb\r\nc\r\n");
    repo.commitAll();
    // Checks the setup: if the blob held carriage returns, the steps below would not test a
    // conversion.
    ASSERT_EQ(repo.indexBlob("f.txt"), "a\nb\nc\n");
    repo.write("f.txt", "a\r\nB\r\nc\r\nd\r\n");
    repo.preview();
    const std::string base = repo.base("f.txt");
    addLines(repo, "f.txt", base + ":-2,+2");
    EXPECT_EQ(visible(repo.indexBlob("f.txt").value_or("")), visible("a\nB\nc\n"));
    addLines(repo, "f.txt", base + ":+4");
    EXPECT_EQ(visible(repo.indexBlob("f.txt").value_or("")), visible("a\nB\nc\nd\n"));
  }
}

// The order matters here. The file is committed before autocrlf is set, so its blob holds CRLF,
// and git leaves the carriage returns of such a file alone. Converting them would make each line a
// change and stage B with a bare line feed.
TEST(HunkleConversion, IndexBlobWithCarriageReturnsKeepsThemUnderAutocrlf) {
  testRepo repo;
  repo.write("f.txt", "a\r\nb\r\n");
  repo.commitAll();
  repo.gitOk({"config", "core.autocrlf", "true"});
  repo.write("f.txt", "a\r\nB\r\n");
  const auto hunks = itemsOf(repo.preview(), "f.txt");
  ASSERT_EQ(hunks.size(), 1u);
  addLines(repo, "f.txt", hunks[0].lines);
  EXPECT_EQ(visible(repo.indexBlob("f.txt").value_or("")), visible("a\r\nB\r\n"));
}

TEST(HunkleConversion, IrreversibleConversionUnderSafecrlfIsRefused) {
  testRepo repo;
  repo.gitOk({"config", "core.autocrlf", "true"});
  repo.write("f.txt", "a\nb\n");
  repo.commitAll();
  // Set only after the commit, because the first text has bare line feeds and git would refuse to
  // add it under this setting.
  repo.gitOk({"config", "core.safecrlf", "true"});
  repo.write("f.txt", "a\r\nb\nc\r\n");
  // No preview runs in this test, so the base is taken straight from the index: the first twelve
  // digits of the blob's id.
  std::string base = repo.gitOk({"rev-parse", ":f.txt"}).substr(0, 12);
  const std::string message = expectRefused(repo, {"add", "f.txt", "--lines", base + ":+3"});
  EXPECT_NE(message.find("LF would be replaced by CRLF in f.txt"), std::string::npos) << message;
}

// Commits five files, edits them all and adds a sixth. The edits touch what a diff configuration
// could alter: a path with a blank and a letter outside ASCII, changes of blanks and empty lines,
// CRLF endings and a missing final newline.
void buildScenario(const testRepo& repo) {
  repo.write("c.c",
             "int f(void)\n{\n  int a;\n  int b;\n\n  return a;\n}\n\n"
             "int g(void)\n{\n  return 1;\n}\n");
  repo.write("é dir/n.txt", "a\nb\nc\n");
  repo.write("ws.txt", "x\n\ny\n\nz\n");
  repo.write("crlf.txt", "a\r\nb\r\n");
  repo.write("eof.txt", "1\n2\n3");
  repo.commitAll();
  repo.write("c.c",
             "int f(void)\n{\n  int a = 0;\n  int b;\n\n  return a + b;\n}\n\n"
             "int g(void)\n{\n\n  return 2; \n}\n");
  repo.write("é dir/n.txt", "a\nB\nc\n");
  repo.write("ws.txt", "x \n\n\ty\n\nz\n\n");
  repo.write("crlf.txt", "a\r\nB\r\n");
  repo.write("eof.txt", "1\n2\n3\n4");
  // A new file equal to the edited c.c, which copy detection could show as a copy instead of an
  // addition.
  repo.write("copy.c", repo.read("c.c"));
}

// Both repositories get the same files and the same calls and differ only in the global git
// configuration, so a difference in listing or tree must come from that.
TEST(HunkleHostileConfig, PreviewAndStagedTreesMatchAPlainConfiguration) {
  testRepo plain, hostile;
  testing::scopedTempDir configDir;
  const fs::path config = configDir.path() / "gitconfig";
  testing::writeFile(config, hostileGitConfig);
  // Set before the files are built, so that the commit runs under this configuration too.
  hostile.setEnv("GIT_CONFIG_GLOBAL", config.string());
  buildScenario(plain);
  buildScenario(hostile);
  const auto plainItems = plain.preview();
  const auto hostileItems = hostile.preview();
  // Stops the test on a mismatch, as the loop below reads both lists with one index.
  ASSERT_EQ(plainItems.size(), hostileItems.size());
  for (size_t i = 0; i < plainItems.size(); ++i) EXPECT_EQ(hostileItems[i].raw, plainItems[i].raw);
  // First the second changed row of each hunk that has one, then everything
  // by anchor.
  for (const testRepo* repo : {&plain, &hostile})
    for (const previewItem& item : plainItems)
      if (item.added + item.removed >= 2) addLines(*repo, item.file, item.anchor + ":2");
  // Both repositories were driven with the names from the plain list, which works because the two
  // listings must be equal. Equal trees mean equal paths, modes and contents.
  EXPECT_EQ(hostile.writeTree(), plain.writeTree());
  // Row 2 of many of these hunks is staged by now. Staging the whole hunk must add what is left,
  // and neither refuse nor apply that row twice.
  for (const testRepo* repo : {&plain, &hostile})
    for (const previewItem& item : plainItems) addAnchor(*repo, item.file, item.anchor);
  EXPECT_EQ(hostile.writeTree(), plain.writeTree());
  hostile.git({"update-index", "-q", "--refresh"});
  // Two equal trees could still be wrong in the same way, so the index is also compared with the
  // worktree.
  EXPECT_EQ(hostile.git({"diff-files", "--quiet"}).exitCode, 0);
}

// Selections that must be refused with the index untouched, and the one
// line hunkle prints. "{BASE}" and "{OTHER}" stand for the BASE of f.txt and
// of o.txt.
struct refusedCase {
  const char* name;
  // The command line after the program's name; placeholders in it are filled in by the test.
  std::vector<std::string> args;
  // The complete line expected, with the same placeholders.
  std::string message;
};

void PrintTo(const refusedCase& c, std::ostream* os) {
  *os << c.name;
}

// Each case gets a repository of its own, so nothing a selection did can reach the next one.
class RefusedSelection : public ::testing::TestWithParam<refusedCase> {};

TEST_P(RefusedSelection, ExitsOneAndLeavesTheIndex) {
  testRepo repo;
  repo.write("f.txt", "a\nb\nc\n");
  repo.write("o.txt", "o\n");
  repo.commitAll();
  repo.write("f.txt", "a\nB\nc\nd\n");
  repo.write("o.txt", "O\n");
  const auto items = repo.preview();
  const std::string base = repo.base("f.txt");
  const std::string other = repo.base("o.txt");
  // Checks the names on which the table relies, so a change in numbering fails here and not in a
  // puzzling message.
  ASSERT_EQ(itemsOf(items, "f.txt").at(0).anchor, "1");
  ASSERT_EQ(itemsOf(items, "o.txt").at(0).anchor, "2");
  // With equal bases, the case that gives f.txt the base of o.txt would not be refused for its
  // base.
  ASSERT_NE(base, other);
  addLines(repo, "o.txt", other + ":-1,+1");  // something staged already
  // Each search starts from the front again until the key is gone, so a text may hold a
  // placeholder more than once. It ends because an inserted base does not contain the key.
  const auto fill = [&](std::string text) {
    for (auto [key, value] : {std::pair{"{BASE}", base}, {"{OTHER}", other}})
      for (auto at = text.find(key); at != std::string::npos; at = text.find(key))
        text.replace(at, std::string(key).size(), value);
    return text;
  };
  std::vector<std::string> args = GetParam().args;
  for (std::string& a : args) a = fill(a);
  const worktreeSnapshot before = repo.snapshot();
  // The message is filled in the same way, since a refused selection is quoted back with its real
  // base.
  EXPECT_EQ(expectRefused(repo, args), fill(GetParam().message));
  EXPECT_EQ(repo.snapshot(), before);
}

const std::string badArguments = "hunkle: invalid arguments; see hunkle --help";
// The ending shared by anchors that fit no change of the given file; the cases put the file's name
// in front.
const std::string changedSince =
    "the file changed since its changes were listed; run git carve again";

// A selection that cannot be read is called invalid and quoted back; one that can be read but does
// not fit gives "cannot stage" and the reason. One bad item refuses the whole: "+4,+1" stages
// nothing although +4 is a changed line. The first misfit is the one named: hunk 1 has rows 1 to
// 3, so "1:2-5" fails at row 4, and "1:+1-3" at row 1, which is a removed one.
INSTANTIATE_TEST_SUITE_P(
    Hunkle, RefusedSelection,
    ::testing::Values(
        refusedCase{"Garbage",
                    {"add", "f.txt", "--lines", "{BASE}:abc"},
                    "hunkle: invalid line selection \"{BASE}:abc\""},
        refusedCase{"ReversedRange",
                    {"add", "f.txt", "--lines", "{BASE}:5-3"},
                    "hunkle: invalid line selection \"{BASE}:5-3\""},
        refusedCase{"ZeroLine",
                    {"add", "f.txt", "--lines", "{BASE}:+0"},
                    "hunkle: invalid line selection \"{BASE}:+0\""},
        refusedCase{"BaseNotHex",
                    {"add", "f.txt", "--lines", "zzzzzzzz:+4"},
                    "hunkle: invalid line selection \"zzzzzzzz:+4\""},
        refusedCase{
            "EmptyLines", {"add", "f.txt", "--lines", ""}, "hunkle: invalid line selection \"\""},
        refusedCase{"OnlyBase",
                    {"add", "f.txt", "--lines", "{BASE}:"},
                    "hunkle: invalid line selection \"{BASE}:\""},
        refusedCase{"UnchangedLine",
                    {"add", "f.txt", "--lines", "{BASE}:+9"},
                    "hunkle: cannot stage f.txt: +9 names no changed line"},
        refusedCase{"ContextLineAlone",
                    {"add", "f.txt", "--lines", "{BASE}:+1"},
                    "hunkle: cannot stage f.txt: +1 names no changed line"},
        refusedCase{"OldContextLineAlone",
                    {"add", "f.txt", "--lines", "{BASE}:-3"},
                    "hunkle: cannot stage f.txt: -3 names no changed line"},
        refusedCase{"ChangedAndUnchangedLine",
                    {"add", "f.txt", "--lines", "{BASE}:+4,+1"},
                    "hunkle: cannot stage f.txt: +1 names no changed line"},
        refusedCase{"BaseOfAnotherFile",
                    {"add", "f.txt", "--lines", "{OTHER}:-1,+1"},
                    "hunkle: cannot stage f.txt: its staged content changed since the changes "
                    "were listed; run git carve again"},
        refusedCase{"AnchorGarbage",
                    {"add", "f.txt", "--anchor", "nonsense"},
                    "hunkle: invalid anchor \"nonsense\""},
        refusedCase{"AnchorUnknownPosition",
                    {"add", "f.txt", "--anchor", "{BASE}:90,1:00000000"},
                    "hunkle: cannot stage f.txt: " + changedSince},
        refusedCase{"AnchorOfAnotherFile",
                    {"add", "o.txt", "--anchor", "{BASE}:2,2:00000000"},
                    "hunkle: cannot stage o.txt: " + changedSince},
        refusedCase{"NameOfAnotherFile",
                    {"add", "o.txt", "--anchor", "1"},
                    "hunkle: cannot stage o.txt: hunk 1 is a change of f.txt, not of this file"},
        refusedCase{"RowsOfAnotherFile",
                    {"add", "o.txt", "--lines", "1:1"},
                    "hunkle: cannot stage o.txt: hunk 1 is a change of f.txt, not of this file"},
        refusedCase{"RowPastTheHunk",
                    {"add", "f.txt", "--lines", "1:2-5"},
                    "hunkle: cannot stage f.txt: hunk 1 has no changed row 4"},
        refusedCase{"NameNeverListed",
                    {"add", "f.txt", "--anchor", "7"},
                    "hunkle: cannot stage f.txt: hunk 7 is not among the changes listed last; run "
                    "git carve again"},
        refusedCase{"RowsInAnAnchor",
                    {"add", "f.txt", "--anchor", "1:2"},
                    "hunkle: invalid anchor \"1:2\""},
        // Rows of f.txt's hunk 1: -1 b, +2 B, +3 d.
        refusedCase{"SignThatDoesNotFit",
                    {"add", "f.txt", "--lines", "1:+3,-2"},
                    "hunkle: cannot stage f.txt: row 2 of hunk 1 is an added row, not a removed "
                    "one"},
        refusedCase{"SignedRangeOverBothKinds",
                    {"add", "f.txt", "--lines", "1:+1-3"},
                    "hunkle: cannot stage f.txt: row 1 of hunk 1 is a removed row, not an added "
                    "one"},
        refusedCase{"RowZero",
                    {"add", "f.txt", "--lines", "1:0"},
                    "hunkle: invalid line selection \"1:0\""},
        refusedCase{"ReversedRows",
                    {"add", "f.txt", "--lines", "1:3-2"},
                    "hunkle: invalid line selection \"1:3-2\""},
        refusedCase{"RowGarbage",
                    {"add", "f.txt", "--lines", "1:1,x"},
                    "hunkle: invalid line selection \"1:1,x\""},
        refusedCase{"NoRowAfterTheName",
                    {"add", "f.txt", "--lines", "1:"},
                    "hunkle: invalid line selection \"1:\""},
        refusedCase{"TrailingComma",
                    {"add", "f.txt", "--lines", "1:1,"},
                    "hunkle: invalid line selection \"1:1,\""},
        refusedCase{"BlankInsideARow",
                    {"add", "f.txt", "--lines", "1:1 2"},
                    "hunkle: invalid line selection \"1:1 2\""},
        // A name alone or rows alone could be read as another hunk.
        refusedCase{
            "NameAlone", {"add", "f.txt", "--lines", "1"}, "hunkle: invalid line selection \"1\""},
        refusedCase{"NameOfAnotherHunkAlone",
                    {"add", "f.txt", "--lines", "2"},
                    "hunkle: invalid line selection \"2\""},
        refusedCase{"RowsWithoutName",
                    {"add", "f.txt", "--lines", "1,3"},
                    "hunkle: invalid line selection \"1,3\""},
        refusedCase{"SignedRowsWithoutName",
                    {"add", "f.txt", "--lines", "-1,+3"},
                    "hunkle: invalid line selection \"-1,+3\""},
        refusedCase{"NumbersWithoutNameOrBase",
                    {"add", "f.txt", "--lines", "2-3"},
                    "hunkle: invalid line selection \"2-3\""},
        refusedCase{"NameAloneOfAWholeFileSelection",
                    {"add", "o.txt", "--lines", "2"},
                    "hunkle: invalid line selection \"2\""},
        refusedCase{"MissingFile",
                    {"add", "nope.txt", "--lines", "0:+1"},
                    "hunkle: cannot stage nope.txt: +1 names no changed line"},
        refusedCase{"PathOutsideRepository",
                    {"add", "../outside.txt", "--lines", "0:+1"},
                    "hunkle: cannot stage ../outside.txt: outside the repository"},
        refusedCase{"MissingLinesValue", {"add", "f.txt", "--lines"}, badArguments},
        refusedCase{"NoSelection", {"add", "f.txt"}, badArguments},
        refusedCase{"BothSelections",
                    {"add", "f.txt", "--lines", "{BASE}:+4", "--anchor", "x"},
                    badArguments},
        refusedCase{"UnknownCommand", {"stage", "f.txt"}, badArguments}),
    [](const auto& param) { return std::string(param.param.name); });

// Lines that are already staged count as done, so a repeated selection succeeds and does not add B
// or d a second time, whichever form it is written in.
TEST(HunkleRepeat, SameAddTwiceChangesNothing) {
  testRepo repo;
  repo.write("f.txt", "a\nb\nc\n");
  repo.commitAll();
  repo.write("f.txt", "a\nB\nc\nd\n");
  const auto hunks = itemsOf(repo.preview(), "f.txt");
  ASSERT_EQ(hunks.size(), 1u);
  addAnchor(repo, "f.txt", hunks[0].anchor);
  // Taken after the first add; the comparison at the end covers the index entries, not just the
  // text of the blob.
  const auto entries = repo.index();
  addAnchor(repo, "f.txt", hunks[0].anchor);
  addLines(repo, "f.txt", hunks[0].lines);
  EXPECT_EQ(repo.index(), entries);
}

// Each call after the first on a file takes the diff from its preview base
// from what an earlier call kept; a kept diff that was damaged must be
// passed over, never staged from.
std::string fileText(const fs::path& p) {
  return carve::testing::readFile(p);
}

// Binary mode leaves line endings as they are, and truncating removes the old text, so a shorter
// one has no remains behind it. The temporary stream closes at the end of the statement, so the
// next reader sees the full text.
void setFileText(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Kept diffs serve the rereading way, which an add takes when it cannot
// read the index file itself (here: GIT_INDEX_FILE names it).
void rereadingWay(testRepo& repo) {
  repo.setEnv("GIT_INDEX_FILE", (repo.dir() / ".git" / "index").string());
}

TEST(HunkleKeptDiff, ADamagedEntryIsPassedOver) {
  struct damage {
    const char* name;
    void (*apply)(const fs::path& entry);
  };
  // An entry: base id, block count, one line per block, the base text.
  const damage damages[] = {
      {"base text changed",
       [](const fs::path& e) {
         std::string t = fileText(e);
         t[t.size() - 2] = 'X';
         setFileText(e, t);
       }},
      {"a block dropped",  // its lines then differ where the entry says they agree
       [](const fs::path& e) {
         const std::string t = fileText(e);
         const auto idEnd = t.find('\n'), countEnd = t.find('\n', idEnd + 1);
         const auto count = std::stoul(t.substr(idEnd + 1, countEnd - idEnd - 1));
         const auto firstBlockEnd = t.find('\n', countEnd + 1);
         setFileText(e, t.substr(0, idEnd + 1) + std::to_string(count - 1) + "\n" +
                            t.substr(firstBlockEnd + 1));
       }},
      {"cut short", [](const fs::path& e) { fs::resize_file(e, fs::file_size(e) / 2); }},
      {"not an entry", [](const fs::path& e) { setFileText(e, "junk\n"); }},
  };
  std::string base;
  for (int i = 1; i <= 40; ++i) base += "line " + std::to_string(i) + "\n";
  std::string edited = base;
  for (const char* from : {"line 5\n", "line 20\n", "line 35\n"})
    edited.replace(edited.find(from), std::string_view(from).size(), "changed\n");
  for (const damage& d : damages) {
    SCOPED_TRACE(d.name);
    testRepo repo;
    rereadingWay(repo);
    repo.write("f.txt", base);
    repo.commitAll();
    repo.write("f.txt", edited);
    const auto hunks = itemsOf(repo.preview(), "f.txt");
    ASSERT_EQ(hunks.size(), 3u);
    addLines(repo, "f.txt", hunks[0].lines);
    const fs::path kept = repo.dir() / ".git" / "hunkle" / "diffs";
    ASSERT_TRUE(fs::is_directory(kept));
    for (const auto& entry : fs::directory_iterator(kept)) d.apply(entry.path());
    addLines(repo, "f.txt", hunks[2].lines);
    std::string expected = edited;
    expected.replace(expected.find("changed\n", expected.find("line 19")), 8, "line 20\n");
    EXPECT_EQ(repo.indexBlob("f.txt"), expected);
    addAnchor(repo, "f.txt", hunks[1].anchor);
    EXPECT_EQ(repo.indexBlob("f.txt"), edited);
  }
}

TEST(HunkleKeptDiff, APreviewStartsAfresh) {
  testRepo repo;
  rereadingWay(repo);
  repo.write("f.txt", "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl\n");
  repo.commitAll();
  repo.write("f.txt", "A\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nL\n");
  auto hunks = itemsOf(repo.preview(), "f.txt");
  ASSERT_EQ(hunks.size(), 2u);
  addLines(repo, "f.txt", hunks[0].lines);
  const fs::path kept = repo.dir() / ".git" / "hunkle" / "diffs";
  EXPECT_TRUE(fs::is_directory(kept) && !fs::is_empty(kept));
  // The staged first hunk is a version the work tree has moved on from: it
  // stays staged, listed as such.
  const auto items = repo.preview();
  EXPECT_FALSE(fs::exists(kept));
  ASSERT_EQ(itemsOf(items, "f.txt").size(), 2u);
  EXPECT_TRUE(itemsOf(items, "f.txt")[0].staged);
  hunks = unstagedOf(items, "f.txt");
  ASSERT_EQ(hunks.size(), 1u);
  addLines(repo, "f.txt", hunks[0].lines);
  EXPECT_EQ(repo.indexBlob("f.txt"), repo.read("f.txt"));
}

// Selections written from a preview's row numbers ("NAME:ROWS"), one call
// per step, with commits in between: the names and numbers stay valid while
// other rows of the same hunk or file are staged and committed.
struct rowCase {
  const char* name;
  std::string base, worktree;
  std::vector<narrowStep> steps;
};

void PrintTo(const rowCase& c, std::ostream* os) {
  *os << c.name;
}

class RowSelection : public ::testing::TestWithParam<rowCase> {};

// Unlike the tests by line number, no base is given: the name refers to the one preview made at
// the start, and must go on doing so after the commits between the steps.
TEST_P(RowSelection, StagesExactlyTheNumberedRowsAcrossCommits) {
  const rowCase& c = GetParam();
  testRepo repo;
  repo.write("f.txt", c.base);
  repo.commitAll();
  repo.write("f.txt", c.worktree);
  const auto hunks = itemsOf(repo.preview(), "f.txt");
  // The first preview of a new repository names its hunks 1, 2 and so on in order, which the
  // selections in the table take for granted.
  for (size_t i = 0; i < hunks.size(); ++i) ASSERT_EQ(hunks[i].anchor, std::to_string(i + 1));
  for (const narrowStep& step : c.steps) {
    if (step.commitFirst) repo.commit();
    addLines(repo, "f.txt", step.items);
    EXPECT_EQ(visible(repo.indexBlob("f.txt").value_or("<none>")), visible(step.expected))
        << "after " << step.items;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hunkle, RowSelection,
    ::testing::Values(
        rowCase{"ReplaceFirstLineThenSecond",  // rows -1 a, -2 b, +3 A, +4 B
                "x\na\nb\ny\n",
                "x\nA\nB\ny\n",
                {{"1:1,3", false, "x\nA\nb\ny\n"}, {"1:2,4", true, "x\nA\nB\ny\n"}}},
        rowCase{"AddedSecondLineAlone",
                "x\na\nb\ny\n",
                "x\nA\nB\ny\n",
                {{"1:4", false, "x\na\nb\nB\ny\n"}, {"1:1-4", true, "x\nA\nB\ny\n"}}},
        rowCase{
            "PureDeletionSplitOverThreeCommits",  // rows -1 b, -2 c, -3 d
            "a\nb\nc\nd\ne\n",
            "a\ne\n",
            {{"1:2", false, "a\nb\nd\ne\n"}, {"1:1", true, "a\nd\ne\n"}, {"1:3", true, "a\ne\n"}}},
        rowCase{"TwoHunksOfOneFileOverThreeCommits",  // each: -1 old, +2 new
                "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n",
                "1\nB\n3\n4\n5\n6\n7\n8\n9\n10\nK\n12\n",
                {{"2:1-2", false, "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\nK\n12\n"},
                 {"1:2", true, "1\n2\nB\n3\n4\n5\n6\n7\n8\n9\n10\nK\n12\n"},
                 {"1:1", true, "1\nB\n3\n4\n5\n6\n7\n8\n9\n10\nK\n12\n"}}},
        rowCase{"InsertBeforeLastLineWithoutNewline",  // -1 l3, +2 l2.2, +3 l3
                "l1\nl2\nl3",
                "l1\nl2\nl2.2\nl3\n",
                {{"1:2", false, "l1\nl2\nl3\nl2.2\n"}, {"1:1,3", true, "l1\nl2\nl2.2\nl3\n"}}},
        rowCase{"CarriageReturnsKept",  // -1 b, +2 B, +3 d
                "a\r\nb\r\nc\r\n",
                "a\r\nB\r\nc\r\nd\n",
                {{"1:1-2", false, "a\r\nB\r\nc\r\n"}, {"1:3", true, "a\r\nB\r\nc\r\nd\n"}}},
        // Every form of rows a selection may take, on rows -1 a, -2 b, +3 A, +4 B.
        rowCase{"SignedRowsInAnyOrder",
                "x\na\nb\ny\n",
                "x\nA\nB\ny\n",
                {{"1:+3,-1", false, "x\nA\nb\ny\n"}, {"1:+4,-2", true, "x\nA\nB\ny\n"}}},
        rowCase{"SignedRanges",
                "x\na\nb\ny\n",
                "x\nA\nB\ny\n",
                {{"1:-1-2", false, "x\ny\n"}, {"1:+3-4", true, "x\nA\nB\ny\n"}}},
        rowCase{"OverlappingAndRepeatedRows",
                "x\na\nb\ny\n",
                "x\nA\nB\ny\n",
                {{"1:3,1-1,1,3", false, "x\nA\nb\ny\n"}, {"1:2-4,3-4,2", true, "x\nA\nB\ny\n"}}},
        rowCase{"BlanksAnywhere",
                "x\na\nb\ny\n",
                "x\nA\nB\ny\n",
                {{" 1 :\t3 , - 1 ", false, "x\nA\nb\ny\n"}, {"1: 4-4 ,2 ", true, "x\nA\nB\ny\n"}}},
        rowCase{"OneCommitFromSeveralChanges",  // as a plan lists two changes of one hunk
                "x\na\nb\ny\n",
                "x\nA\nB\ny\n",
                {{"1:3", false, "x\na\nA\nb\ny\n"},
                 {"1:1", false, "x\nA\nb\ny\n"},
                 {"1:4", true, "x\nA\nb\nB\ny\n"},
                 {"1:2", false, "x\nA\nB\ny\n"}}},
        rowCase{"WholeHunkAsShownThenAgain",
                "x\na\nb\ny\n",
                "x\nA\nB\ny\n",
                {{"1:1-4", false, "x\nA\nB\ny\n"}, {"1:1-4", true, "x\nA\nB\ny\n"}}},
        rowCase{"IdenticalAddedLinesOneByOne",  // +1 }, +2 }
                "{\n}\n",
                "{\n}\n}\n}\n",
                {{"1:2", false, "{\n}\n}\n"}, {"1:+1", true, "{\n}\n}\n}\n"}}},
        rowCase{"SignedRowsWithoutFinalNewline",  // -1 l3, +2 l2.2, +3 l3
                "l1\nl2\nl3",
                "l1\nl2\nl2.2\nl3\n",
                {{"1:+2", false, "l1\nl2\nl3\nl2.2\n"}, {"1:+3,-1", true, "l1\nl2\nl2.2\nl3\n"}}},
        rowCase{"SignedRowsWithCarriageReturns",  // -1 b, +2 B, +3 d
                "a\r\nb\r\nc\r\n",
                "a\r\nB\r\nc\r\nd\n",
                {{"1:+3", false, "a\r\nb\r\nc\r\nd\n"}, {"1:-1,+2", true, "a\r\nB\r\nc\r\nd\n"}}},
        rowCase{"RepeatedRowsAreSatisfied",
                "x\na\nb\ny\n",
                "x\nA\nB\ny\n",
                {{"1:1,3", false, "x\nA\nb\ny\n"},
                 {"1:3,1", false, "x\nA\nb\ny\n"},
                 {"1:1-4", true, "x\nA\nB\ny\n"}}}),
    [](const auto& param) { return std::string(param.param.name); });

// What `add` does with a name when the kept list of the preview it came
// from is gone, damaged or replaced, or the file changed since.
TEST(HunkleKeptPreview, NamesThatNoLongerMatchAreRefused) {
  struct fault {
    const char* name;
    // Runs after the preview and before the adds, so the names in use come from the list it
    // changes.
    void (*apply)(const testRepo& repo);
    // The message after "cannot stage f.txt: ", which is common to all of them.
    std::string message;
  };
  const std::string again = "; run git carve again";
  // In the case "listed again" the first preview used the names 1 to 3, so the second goes on with
  // 4 and hunk 2 is no longer listed. In "file changed" the last line is gone and others are
  // edited, so the change that hunk 2 named no longer exists.
  const fault faults[] = {
      {"list removed",
       [](const testRepo& r) { fs::remove(r.dir() / ".git" / "hunkle" / "preview"); },
       "hunkle's list of the changes is gone" + again},
      {"record changed",
       [](const testRepo& r) {
         const fs::path p = r.dir() / ".git" / "hunkle" / "preview";
         std::string t = fileText(p);
         const size_t record = t.find("\n2 ") + 1;  // the second hunk of f.txt
         const size_t last = t.find_last_not_of(' ', t.find('\n', record));
         t[last] = t[last] == '0' ? '1' : '0';  // the last digit of its change hash
         setFileText(p, t);
       },
       "hunkle's list of the changes is damaged" + again},
      {"cut short",
       [](const testRepo& r) {
         const fs::path p = r.dir() / ".git" / "hunkle" / "preview";
         const std::string t = fileText(p);  // the second hunk's path and rows cut
         // The second "f.txt@@" belongs to hunk 2. Ending the file three bytes after its start
         // leaves "f.t" there and the record of hunk 1 whole, so damage in one record must be
         // noticed even when others are intact.
         fs::resize_file(p, t.find("f.txt@@", t.find("f.txt@@") + 1) + 3);
       },
       "hunkle's list of the changes is damaged" + again},
      {"not a list", [](const testRepo& r) { r.write(".git/hunkle/preview", "junk\n"); },
       "hunkle's list of the changes is damaged" + again},
      {"listed again", [](const testRepo& r) { r.preview(); },
       "hunk 2 is not among the changes listed last" + again},
      {"file changed",
       [](const testRepo& r) { r.write("f.txt", "a\nb\nc\nD\nE\nf\ng\nh\ni\nj\n"); },
       "the file changed since its changes were listed" + again},
  };
  for (const fault& f : faults) {
    SCOPED_TRACE(f.name);
    testRepo repo;
    repo.write("f.txt", "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\n");
    repo.write("o.txt", "o\n");
    repo.commitAll();
    repo.write("f.txt", "A\nb\nc\nd\ne\nf\ng\nh\ni\nj\nK\n");
    repo.write("o.txt", "O\n");
    const auto items = repo.preview();
    // Hunks 1 and 2 are the first and last line of f.txt, and 3 is o.txt.
    ASSERT_EQ(items.size(), 3u);
    ASSERT_EQ(items[1].anchor, "2");
    f.apply(repo);
    // Naming the hunk by anchor or by one of its rows looks it up in the same list, so both must
    // be refused with the same message.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"add", "f.txt", "--anchor", "2"},
          {"add", "f.txt", "--lines", "2:1"}})
      EXPECT_EQ(expectRefused(repo, args), "hunkle: cannot stage f.txt: " + f.message);
  }
}

// Names go on from the previous preview's, so an old name is refused rather
// than taken for another hunk, and start again at 1 once three digits would
// not do.
TEST(HunkleKeptPreview, NamesGoOnAcrossPreviewsAndStartAgainPastThreeDigits) {
  testRepo repo;
  repo.write("f.txt", "a\n");
  repo.commitAll();
  repo.write("f.txt", "b\n");
  std::vector<std::string> names;
  // Nothing is staged in between, so the same change is listed three times and gets a new name
  // each time.
  for (int i = 0; i < 3; ++i) names.push_back(repo.preview().at(0).anchor);
  EXPECT_EQ(names, (std::vector<std::string>{"1", "2", "3"}));
  // A list whose names end at 999 is followed by one that starts at 1.
  std::string kept = fileText(repo.dir() / ".git" / "hunkle" / "preview");
  // Both texts are six characters long, so nothing after them moves.
  kept.replace(kept.find(" 3 1  "), 6, " 999 1");
  setFileText(repo.dir() / ".git" / "hunkle" / "preview", kept);
  EXPECT_EQ(repo.preview().at(0).anchor, "1");
  // The very first preview used the name 1 too; now it must stand for the change in the newest
  // list.
  addAnchor(repo, "f.txt", "1");
  EXPECT_EQ(repo.indexBlob("f.txt"), "b\n");
}

}  // namespace
}  // namespace carve::hunkletest
