// When the one-process add cannot be sure, it steps aside: any refusal of
// its guarded write but a held index lock, a file whose times come from
// another clock than the preview's and a file written while git listed it
// send the add the rereading way, which stages the same bytes. A held
// index lock fails the add at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_git_harness.h"
#include "git_shim_harness.h"
#include "hunkle/git/git_repo.h"
#include "hunkle/git/unified_diff.h"
#include "hunkle/listing/preview.h"
#include "hunkle/staging/add.h"
#include "hunkle/state/kept_preview.h"
#include "hunkle/state/worktree_stamp.h"
#include "hunkle_harness.h"
#include "in_process_harness.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace carve::hunkletest {
namespace {

std::string numbered(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + "\n";
  return s;
}

const std::string base = numbered(1, 20);
const std::string edited =
    "line 1\nline 2\nthree\n" + numbered(4, 14) + "fifteen\n" + numbered(16, 20);
const std::string firstOnly = "line 1\nline 2\nthree\n" + numbered(4, 20);

// A repository with two listed hunks in f.txt, every file stamped.
struct listedRepo {
  testRepo repo;
  std::vector<previewItem> hunks;

  listedRepo() {
    repo.write("f.txt", base);
    repo.commitAll();
    repo.write("f.txt", edited);
    settleClock(repo);
    for (const previewItem& it : repo.preview())
      if (it.file == "f.txt" && !it.wholeFile) hunks.push_back(it);
  }
};

const std::vector<std::string> applyArgs = {"apply", "--cached", "--whitespace=nowarn",
                                            "--no-ignore-whitespace"};

struct refusalCase {
  std::string name;
  error failure;  // the guarded write's failure, as gitProcess reports it
};

// git refusing the hunk's patch for a reason of its own (a patch it calls
// corrupt, one it cannot read, a git that died) is no reason to fail the
// add: the rereading way reads everything afresh and stages the hunk. Only
// the kind of the failure tells a held index: a text that merely reads like
// one is a refusal like any other.
TEST(oneProcessRefused, anyRefusalButALockedIndexIsLeftToTheRereadingWay) {
  const std::vector<refusalCase> cases = {
      {"Corrupt", hunkle::gitFailure(applyArgs, "error: corrupt patch at line 12")},
      {"Unreadable",
       hunkle::gitFailure(applyArgs,
                          "error: No valid patches in input (allow with \"--allow-empty\")")},
      {"Died", hunkle::gitFailure(applyArgs, "killed by signal 9")},
      {"Stale", hunkle::gitFailure(applyArgs, "error: patch failed: f.txt:1")},
      {"ReadsLikeALock", error("the index is locked: /elsewhere/index.lock exists")},
  };
  for (const refusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    listedRepo r;
    ASSERT_EQ(r.hunks.size(), 2u);
    testing::scopedChdir here(r.repo.dir());
    auto git = hunkle::gitRepo::open(environment(), localFiles());
    ASSERT_TRUE(git);
    refusingGit refusing(git->commands(), c.failure);
    auto done = hunkle::stageChange(git->through(refusing),
                                    {"f.txt", hunkle::addRequest::by::anchor, r.hunks[0].anchor});
    ASSERT_OK(done);
    EXPECT_EQ(*done, hunkle::addWay::rereading);
    ASSERT_FALSE(refusing.commands().empty());
    EXPECT_EQ(refusing.commands().front(), "apply");  // the one-process way tried first
    EXPECT_EQ(r.repo.indexBlob("f.txt"), firstOnly);
  }
}

// Another process holding the index would hold up the rereading way too:
// the add fails at once with the lock's error and the index as it was.
TEST(oneProcessRefused, aLockedIndexFailsTheAdd) {
  listedRepo r;
  ASSERT_EQ(r.hunks.size(), 2u);
  const auto before = r.repo.index();
  testing::scopedChdir here(r.repo.dir());
  auto git = hunkle::gitRepo::open(environment(), localFiles());
  ASSERT_TRUE(git);
  const std::string lock = (r.repo.dir() / ".git/index.lock").string();
  refusingGit refusing(git->commands(), hunkle::indexLockedError(lock));
  const auto done = hunkle::stageChange(git->through(refusing),
                                        {"f.txt", hunkle::addRequest::by::lines, r.hunks[1].lines});
  EXPECT_ERROR(done, "the index is locked: " + lock + " exists");
  ASSERT_FALSE(done.has_value());
  EXPECT_NE(done.error().find(errorKind::busy), nullptr);
  EXPECT_EQ(refusing.commands(), std::vector<std::string>{"apply"});
  EXPECT_EQ(r.repo.index(), before);
}

// Stages `lines` of f.txt in this process; the names of the git commands
// it ran.
std::vector<std::string> stageCounted(const testRepo& repo, const std::string& lines) {
  testing::scopedChdir here(repo.dir());
  auto git = hunkle::gitRepo::open(environment(), localFiles());
  if (!git) return {"<" + git.error().message() + ">"};
  recordingGit recording(git->commands());
  auto done =
      hunkle::stageChange(git->through(recording), {"f.txt", hunkle::addRequest::by::lines, lines});
  if (!done) return {"<" + done.error().message() + ">"};
  std::vector<std::string> commands = recording.commands();
  if (*done != hunkle::addWay::oneProcess) commands.push_back("<the rereading way>");
  return commands;
}

// Rows staged already, again or in part, are found staged from the hunk
// record: no git process runs.
TEST(oneProcessAtOnce, rowsStagedAlreadyRunNoGit) {
  listedRepo r;
  ASSERT_EQ(r.hunks.size(), 2u);
  const std::string name = r.hunks[0].anchor;
  EXPECT_EQ(stageCounted(r.repo, name + ":1-2"), std::vector<std::string>{"apply"});
  const auto staged = r.repo.index();
  for (const std::string rows : {"1-2", "2", "1"}) {
    EXPECT_EQ(stageCounted(r.repo, name + ":" + rows), std::vector<std::string>{}) << rows;
    EXPECT_EQ(r.repo.index(), staged) << rows;
  }
  EXPECT_EQ(r.repo.indexBlob("f.txt"), firstOnly);
}

// Rows that cancel out: staging "-x" and "+x" of this hunk after "-p"
// leaves the text "x x" as it is. git lists such rows when it gives up on
// the shortest diff of a large file; here they are kept by hand. A patch
// of no change is one git calls corrupt, so none is written: the add
// returns at once, and its record holds the rows for the next call.
TEST(oneProcessAtOnce, rowsThatCancelOutRunNoGit) {
  testRepo repo;
  repo.write("f.txt", "x\np\nx\n");
  repo.commitAll();
  repo.write("f.txt", "x\nx\nq\n");
  settleClock(repo);
  ASSERT_EQ(repo.preview().size(), 1u);  // the state, then the hunk kept by hand
  const std::string rows = "@@ -1,3 +1,3 @@\n-x\n-p\n x\n+x\n+q\n";
  auto hunk = hunkle::parseHunks(rows);
  ASSERT_OK(hunk);
  const std::string blob = repo.index().at("f.txt").oid;
  const std::string stamp =
      hunkle::worktreeStamp(localFiles().info((repo.dir() / "f.txt").string(), false));
  ASSERT_OK(hunkle::keepPreview(
      localFiles(), (repo.dir() / ".git" / "hunkle").string(), 1,
      {{"f.txt", blob + ":1,3:" + hunkle::changeHash(hunk->front().rows), rows, stamp}}));

  EXPECT_EQ(stageCounted(repo, "1:2"), std::vector<std::string>{"apply"});
  EXPECT_EQ(repo.indexBlob("f.txt"), "x\nx\n");
  EXPECT_EQ(stageCounted(repo, "1:1,3"), std::vector<std::string>{});
  EXPECT_EQ(repo.indexBlob("f.txt"), "x\nx\n");
  EXPECT_EQ(stageCounted(repo, "1:4"), std::vector<std::string>{"apply"});
  EXPECT_EQ(repo.indexBlob("f.txt"), "x\nx\nq\n");
}

// The local file system, but every file under `dir` lies on another device.
class otherDeviceBelow final : public platform::forwardingFileSystem {
 public:
  explicit otherDeviceBelow(std::string dir) : forwardingFileSystem(local_), dir_(std::move(dir)) {}

  std::optional<platform::fileInfo> info(const std::string& path, bool followLinks) const override {
    std::optional<platform::fileInfo> found = forwardingFileSystem::info(path, followLinks);
    if (found && !dir_.empty() && path.starts_with(dir_ + "/")) ++found->device;
    return found;
  }

 private:
  platform::localFileSystem local_;
  std::string dir_;
};

// A work tree on another file system than hunkle's state may carry times
// from another clock than the preview's: its files get no stamps, and their
// adds take the rereading way, with the same bytes.
TEST(oneProcessStamps, aFileOnAnotherFileSystemThanTheStateGoesTheRereadingWay) {
  for (const bool apart : {false, true}) {
    SCOPED_TRACE(apart ? "apart" : "together");
    testRepo repo;
    repo.write("f.txt", base);
    repo.commitAll();
    repo.write("f.txt", edited);
    settleClock(repo);
    std::vector<previewItem> hunks;
    {
      testing::scopedChdir here(repo.dir());
      otherDeviceBelow files(apart ? (repo.dir() / ".git" / "hunkle").string() : "");
      auto git = hunkle::gitRepo::open(environment(), files);
      ASSERT_TRUE(git);
      auto listed = hunkle::previewAll(*git);
      ASSERT_OK(listed);
      auto items = parsePreview(listed->json);
      ASSERT_OK(items);
      hunks = *items;
    }
    ASSERT_EQ(hunks.size(), 2u);
    const inProcessAdd added = addInProcess(repo, {"add", "f.txt", "--anchor", hunks[0].anchor});
    ASSERT_TRUE(added.ok()) << added.error;
    EXPECT_EQ(*added.way, apart ? hunkle::addWay::rereading : hunkle::addWay::oneProcess);
    EXPECT_EQ(repo.indexBlob("f.txt"), firstOnly);
  }
}

// The body of a `git` shim that, the first time git lists the changes with
// their patches, rewrites f.txt in place with the bytes of $shim/f.txt once
// the real git has listed it, and then waits for the file system's clock to
// pass that write, so that a clock read after the listing would be later
// than the file's times.
const std::string rewriteWhileListing = R"sh(
"$real" "$@" || exit
case " $* " in
*" diff-files "*" --patch-with-raw "*)
  [ -e "$shim/rewritten" ] && exit 0
  : > "$shim/rewritten"
  cat "$shim/f.txt" > f.txt
  written=$(stat -c %.9Z f.txt | tr -d .)
  tries=0
  until : > .git/clock-probe && [ "$(stat -c %.9Y .git/clock-probe | tr -d .)" -gt "$written" ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 2000 ] || { echo "the clock did not pass the rewrite" >&2; exit 1; }
    sleep 0.001
  done
  rm -f .git/clock-probe
esac
)sh";

// A file written while git lists it may keep the times of the write that git
// read, or get times the preview would take for older than itself, so the
// preview reads its clock before git lists anything: a file rewritten during
// `git diff-files` gets no stamp, and its add reads it afresh the rereading
// way (asking git for the worktree text). Left alone, the file gets its stamp
// and the add takes one process. The index holds the chosen hunk either way.
TEST(oneProcessStamps, aFileRewrittenWhileGitListsItGoesTheRereadingWay) {
  const std::string rewrittenText =
      "line 1\nline 2\nthree\n" + numbered(4, 14) + "FIFTEEN\n" + numbered(16, 20);
  for (const bool rewritten : {false, true}) {
    SCOPED_TRACE(rewritten ? "rewritten" : "left alone");
    testRepo repo;
    repo.write("f.txt", base);
    repo.commitAll();
    repo.write("f.txt", edited);
    settleClock(repo);
    std::vector<previewItem> hunks;
    std::vector<std::string> stamps;
    {
      const scopedGitShim shim(rewritten ? rewriteWhileListing : "exec \"$real\" \"$@\"\n");
      testing::writeFile(shim.dir() / "f.txt", rewrittenText);
      testing::scopedChdir here(repo.dir());
      auto git = hunkle::gitRepo::open(environment(), localFiles());
      ASSERT_TRUE(git);
      auto listed = hunkle::previewAll(*git);
      ASSERT_OK(listed);
      auto items = parsePreview(listed->json);
      ASSERT_OK(items);
      hunks = *items;
      for (const previewItem& h : hunks)
        stamps.push_back(
            hunkle::findKept(localFiles(), git->stateDir(), std::stoul(h.anchor)).object.stamp);
    }
    ASSERT_EQ(hunks.size(), 2u);
    EXPECT_EQ(repo.read("f.txt"), rewritten ? rewrittenText : edited);
    for (const std::string& stamp : stamps) EXPECT_EQ(stamp.empty(), rewritten) << stamp;

    const std::vector<std::string> commands = stageCounted(repo, hunks[0].lines);
    if (rewritten) {
      EXPECT_EQ(commands.back(), "<the rereading way>");
      EXPECT_NE(std::find(commands.begin(), commands.end(), "diff-files"), commands.end())
          << "the rereading way asks git for the worktree text";
    } else {
      EXPECT_EQ(commands, std::vector<std::string>{"apply"});
    }
    EXPECT_EQ(repo.indexBlob("f.txt"), firstOnly);
  }
}

}  // namespace
}  // namespace carve::hunkletest
