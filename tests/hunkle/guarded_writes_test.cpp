// Every index write of `hunkle add` is guarded: it takes effect only while
// the entry holds what the selection was computed against. Driven through
// the command seam, first with a fake git (which commands run, what each
// write says, what a refused write turns into), then with real git and
// something else staged between hunkle's read and its write.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fake_git_harness.h"
#include "hunkle/git/git_repo.h"
#include "hunkle/staging/add.h"
#include "hunkle_harness.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "support/fake_files.h"
#include "support/test_support.h"

namespace carve::hunkletest {
namespace {

using hunkle::addRequest;

// The selections below shorten these ids to their first eight digits, de980441 and 7be73ce3, so
// the ids, the file texts and the cases must change together.
constexpr const char* oldOid = "de980441c3ab03a8c07dda1ad27b8a11f39deb1e";  // "a\nb\nc\n"
constexpr const char* newOid = "7be73ce3c1b1cdaea86e8168dfee8575175953bf";  // "a\nB\nc\n"
const std::string zeros(40, '0');
const std::string stale =
    "cannot stage f.txt: its staged content changed since the changes were "
    "listed; run git carve again";

// Builds one record as `git diff-files --raw -z` prints it: ":MODE MODE OID OID STATUS", a NUL,
// the path, a NUL. The NULs are made as one-character strings because appending the literal "\0"
// would add nothing. Cases that go on with patch text put one more NUL between the two parts.
std::string raw(const std::string& from, const std::string& to, const std::string& a,
                const std::string& b, char status) {
  return ":" + from + " " + to + " " + a + " " + b + " " + status + std::string(1, '\0') + "f.txt" +
         std::string(1, '\0');
}

// One write path: what git answers before the write, the request, and what
// the write must say.
struct writeCase {
  // Also names the generated test, so it must be unique and hold only characters gtest allows in a
  // test name.
  std::string name;
  std::function<void(fakeGit&, testing::fakeFileSystem&)> setup;
  addRequest::by kind;
  std::string value;
  std::vector<std::string> commands;  // every git command run, in order
  // Looked for as a substring of the write's input, so header rows before or after it are not
  // pinned down.
  std::string patch;                  // what the write's patch holds
};

void PrintTo(const writeCase& c, std::ostream* os) {
  *os << c.name;
}

// These bytes are the content that `newOid` names, so the scripted git answers agree with the fake
// worktree.
void worktreeFile(testing::fakeFileSystem& files) {
  files.addFile("/repo/f.txt", "a\nB\nc\n");
}

// One entry for each kind of change that can be staged. In each, "apply" comes last in the command
// list and is the one write; what precedes it are the reads that kind of change needs.
const std::vector<writeCase> writeCases = {
    {"ChangedText",
     [](fakeGit& git, testing::fakeFileSystem& files) {
       worktreeFile(files);
       git.answer("diff-files", raw("100644", "100644", oldOid, zeros, 'M') + std::string(1, '\0') +
                                    "diff --git a/f.txt b/f.txt\nindex de98044..7be73ce 100644\n"
                                    "--- a/f.txt\n+++ b/f.txt\n@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n");
     },
     addRequest::by::lines,
     "de980441:-2,+2",
     {"diff-files", "apply"},
     "--- \"a/f.txt\"\n+++ \"b/f.txt\"\n@@ -1,3 +1,3 @@\n-a\n-b\n-c\n+a\n+B\n+c\n"},
    {"NewPath",
     [](fakeGit& git, testing::fakeFileSystem& files) {
       worktreeFile(files);
       git.answer("hash-object", std::string(newOid) + "\n");
       // diff-files and ls-files have no script here, so they answer with nothing and the path
       // looks unknown to the index. The cat-file answer has the batch form: id, type and size,
       // then the 6 bytes of "a\nB\nc\n", then a closing newline.
       git.answer("cat-file", std::string(newOid) + " blob 6\na\nB\nc\n\n");
     },
     addRequest::by::lines,
     "0:+1-3",
     {"diff-files", "ls-files", "hash-object", "cat-file", "apply"},
     "new file mode 100644\n--- /dev/null\n+++ \"b/f.txt\"\n@@ -0,0 +1,3 @@\n+a\n+B\n+c\n"},
    {"IntentToAdd",
     [](fakeGit& git, testing::fakeFileSystem& files) {
       worktreeFile(files);
       // The old side has mode 000000 and a zero id, as for a file that is being added. The
       // request takes row 2 of three, so the expected patch holds just "+B" and its header counts
       // one new line, "+1,1", not three.
       git.answer("diff-files", raw("000000", "100644", zeros, zeros, 'A') + std::string(1, '\0') +
                                    "diff --git a/f.txt b/f.txt\nnew file mode 100644\n"
                                    "index 0000000..7be73ce\n--- /dev/null\n+++ b/f.txt\n"
                                    "@@ -0,0 +1,3 @@\n+a\n+B\n+c\n");
     },
     addRequest::by::lines,
     "0:+2",
     {"diff-files", "apply"},
     "new file mode 100644\n--- /dev/null\n+++ \"b/f.txt\"\n@@ -0,0 +1,1 @@\n+B\n"},
    {"DeletedFile",
     [](fakeGit& git, testing::fakeFileSystem&) {
       // No worktree file is added, which matches the deletion git reports.
       git.answer("diff-files", raw("100644", "000000", oldOid, zeros, 'D') + std::string(1, '\0') +
                                    "diff --git a/f.txt b/f.txt\ndeleted file mode 100644\n"
                                    "index de98044..0000000\n--- a/f.txt\n+++ /dev/null\n"
                                    "@@ -1,3 +0,0 @@\n-a\n-b\n-c\n");
     },
     addRequest::by::lines,
     "de980441:-1-3",
     {"diff-files", "apply"},
     "deleted file mode 100644\n--- \"a/f.txt\"\n+++ /dev/null\n@@ -1,3 +0,0 @@\n-a\n-b\n-c\n"},
    {"WholeFile",
     [](fakeGit& git, testing::fakeFileSystem& files) {
       worktreeFile(files);
       // The form is that of `ls-files -s -z`: mode, id, stage, a tab, the path, a NUL. The
       // hash-object answer starts with the 7be73ce3 that the anchor ends in, so the worktree
       // still holds what was previewed. The expected patch names both blobs by full id and
       // carries no content.
       git.answer("ls-files", "100644 " + std::string(oldOid) + " 0\tf.txt" + std::string(1, '\0'));
       git.answer("hash-object", std::string(newOid) + "\n");
     },
     addRequest::by::anchor,
     std::string(oldOid) + ":whole:7be73ce3",
     {"ls-files", "hash-object", "apply"},
     "index " + std::string(oldOid) + ".." + newOid +
         "\nBinary files \"a/f.txt\" and \"b/f.txt\" differ\n"},
    {"ModeChange",
     [](fakeGit& git, testing::fakeFileSystem& files) {
       worktreeFile(files);
       // Only the mode changes, so the expected index row has the same id on both sides and no
       // hash-object run is expected.
       git.answer("ls-files", "100644 " + std::string(oldOid) + " 0\tf.txt" + std::string(1, '\0'));
     },
     addRequest::by::anchor,
     std::string(oldOid) + ":mode:100755",
     {"ls-files", "apply"},
     "old mode 100644\nnew mode 100755\nindex " + std::string(oldOid) + ".." + oldOid + "\n"},
    {"Deletion",
     [](fakeGit& git, testing::fakeFileSystem&) {
       // The patch removes the entry without listing its rows: the index row leads from the old id
       // to all zeros.
       git.answer("ls-files", "100644 " + std::string(oldOid) + " 0\tf.txt" + std::string(1, '\0'));
     },
     addRequest::by::anchor,
     std::string(oldOid) + ":delete",
     {"ls-files", "apply"},
     "deleted file mode 100644\nindex " + std::string(oldOid) + ".." + zeros + "\n"},
};

class fakeGitWrite : public ::testing::TestWithParam<writeCase> {
 protected:
  // The case's setup runs after the test has had its chance to script the fake. No setup scripts
  // "apply", so a refusal set up before this call stays in force. `files_` is a member because the
  // repository object is handed it by reference or copy inside and the fixture outlives both.
  result<hunkle::addWay> stage(fakeGit& git) {
    GetParam().setup(git, files_);
    const hunkle::gitRepo repo = hunkle::gitRepo::at("/repo", "", "/repo/.git/hunkle", files_, git);
    return hunkle::stageChange(repo, {"f.txt", GetParam().kind, GetParam().value});
  }
  testing::fakeFileSystem files_;
};

// "apply" is left without a script here and so succeeds with empty output. The exact command list
// is compared, so an extra read fails the test as surely as a second write does.
TEST_P(fakeGitWrite, writesOnceThroughAGuardedPatch) {
  fakeGit git;
  const auto done = stage(git);
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(git.commands(), GetParam().commands);
  const std::vector<gitCall> writes = git.writes();
  ASSERT_EQ(writes.size(), 1u);
  const gitCall& write = writes.front();
  EXPECT_EQ(write.command(), "apply");
  // With --cached, git apply changes the index alone and leaves the worktree file as it is.
  EXPECT_NE(std::find(write.args.begin(), write.args.end(), "--cached"), write.args.end());
  ASSERT_TRUE(write.input);
  EXPECT_NE(write.input->find(GetParam().patch), std::string::npos) << *write.input;
}

// The same cases with git rejecting the patch: git's own complaint must not reach the user, who
// gets the message that asks for a new listing.
TEST_P(fakeGitWrite, refusesWhenGitFindsTheEntryMoved) {
  fakeGit git;
  git.refuse("apply", "error: patch failed: f.txt:1");
  const auto done = stage(git);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message(), stale);
  EXPECT_EQ(git.writes().size(), 1u);  // nothing written after the refused patch
}

INSTANTIATE_TEST_SUITE_P(everyWritePath, fakeGitWrite, ::testing::ValuesIn(writeCases),
                         [](const auto& instance) { return instance.param.name; });

// The entry has the id `oldOid` and the worktree file hashes to `newOid` in each round. An anchor
// ending in 22222222 therefore misses the worktree blob, and one that starts with `other` misses
// the entry.
TEST(fakeGitWholeFile, refusesWithoutWritingWhatThePreviewDidNotSee) {
  struct refusal {
    std::string anchor, message, entryMode = "100644";
  };
  const std::string other = "1111111111111111111111111111111111111111";
  for (const refusal& r : std::vector<refusal>{
           // the worktree blob is not the one the preview saw
           {std::string(oldOid) + ":whole:22222222",
            "cannot stage f.txt: the file changed since its changes were listed; run git carve "
            "again"},
           // the entry is not BASE any more
           {other + ":whole:7be73ce3", stale},
           // the entry is no regular file any more
           {other + ":mode:100755", stale, "120000"},
       }) {
    testing::fakeFileSystem files;
    worktreeFile(files);
    fakeGit git;
    git.answer("ls-files", r.entryMode + " " + oldOid + " 0\tf.txt" + std::string(1, '\0'));
    git.answer("hash-object", std::string(newOid) + "\n");
    const hunkle::gitRepo repo = hunkle::gitRepo::at("/repo", "", "/repo/.git/hunkle", files, git);
    const auto done = hunkle::stageChange(repo, {"f.txt", addRequest::by::anchor, r.anchor});
    ASSERT_FALSE(done) << r.anchor;
    EXPECT_EQ(done.error().message(), r.message) << r.anchor;
    // These refusals come from the reads alone, so not even an attempted write may be logged,
    // unlike the case above where one patch is tried and rejected.
    EXPECT_TRUE(git.writes().empty()) << r.anchor;
  }
}

// Real git, with another blob staged between hunkle's read and its write.
struct raceCase {
  std::string name;
  std::function<void(const testRepo&)> setup;  // the change to stage
  bool byAnchor;
  std::string untracked;  // a new path staged from lines, as "0:+1"
};

TEST(realGitRace, everyWritePathLeavesTheOtherWriteInPlace) {
  // Each setup must leave exactly one change in a repository that has f.txt committed, as the loop
  // takes the first previewed item for the request.
  const std::vector<raceCase> cases = {
      {"ChangedText", [](const testRepo& r) { r.write("f.txt", "a\nB\nc\n"); }, false, ""},
      {"NewPath", [](const testRepo& r) { r.write("n.txt", "new\n"); }, false, "n.txt"},
      {"NewFileByItsName", [](const testRepo& r) { r.write("n.txt", "new\n"); }, true, ""},
      {"IntentToAdd",
       [](const testRepo& r) {
         r.write("n.txt", "new\n");
         r.gitOk({"add", "-N", "n.txt"});
       },
       false, ""},
      {"Binary", [](const testRepo& r) { r.write("f.txt", std::string("a\0b\n", 4)); }, true, ""},
      {"Mode",
       [](const testRepo& r) {
         std::filesystem::permissions(r.dir() / "f.txt", std::filesystem::perms::owner_exec,
                                      std::filesystem::perm_options::add);
       },
       true, ""},
      {"Deletion", [](const testRepo& r) { std::filesystem::remove(r.dir() / "f.txt"); }, true, ""},
  };
  for (const raceCase& c : cases) {
    SCOPED_TRACE(c.name);
    testRepo repo;
    repo.write("f.txt", "a\nb\nc\n");
    repo.commitAll();
    c.setup(repo);
    std::vector<previewItem> items = repo.preview();
    if (!c.untracked.empty()) {
      items.clear();  // its new-file object aside: staged from lines instead
      previewItem untracked;
      untracked.file = c.untracked;
      untracked.lines = "0:+1";
      items.push_back(untracked);
    }
    ASSERT_EQ(items.size(), 1u);
    const std::string path = items.front().file;
    // -w stores the blob, so the index entry made from it later points at an object that exists.
    // hash-object ends its output with a newline; 40 characters keep just the id.
    const std::string foreign =
        repo.gitOk({"hash-object", "-w", "--stdin"}, "foreign\n").substr(0, 40);
    testing::scopedChdir here(repo.dir());
    static const platform::processEnvironment env;
    static platform::localFileSystem files;
    auto git = hunkle::gitRepo::open(env, files);
    ASSERT_TRUE(git);
    std::map<std::string, indexEntry> before;
    // Runs just before hunkle's first locked call, when its reads are done. --add is needed
    // because n.txt may not be in the index yet. `before` is taken after the foreign write, so it
    // already contains it.
    recordingGit racing(git->commands(), [&] {
      repo.gitOk({"update-index", "--add", "--cacheinfo", "100644," + foreign + "," + path});
      before = repo.index();
    });
    const addRequest request{path, c.byAnchor ? addRequest::by::anchor : addRequest::by::lines,
                             c.byAnchor ? items.front().anchor : items.front().lines};
    // Sends the repository's commands through the recorder, which itself forwards to the commands
    // of `git`; both must live until this call is over.
    const auto done = hunkle::stageChange(git->through(racing), request);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message(),
              "cannot stage " + path +
                  ": its staged content changed since the changes were listed; run git carve "
                  "again");
    // Shows that the foreign entry survived and nothing else moved. Had the hook not run, `before`
    // would be empty and this would fail, since f.txt is in the index in each case.
    EXPECT_EQ(repo.index(), before);
  }
}

}  // namespace
}  // namespace carve::hunkletest
