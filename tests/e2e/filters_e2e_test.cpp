// Path filters end to end: the installed git-carve and hunkle in a real
// repository, against the stand-in model service. Only the changes inside the
// filters reach the model and the commits; the rest stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "e2e/carve_run_harness.h"
#include "platform/process.h"
#include "support/standin_service.h"
#include "support/test_support.h"

namespace carve {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::shell;
using testing::standinService;
using testing::writeFile;

// Runs the installed program in a fresh repository for each test and judges it by its exit code,
// its two output streams, the requests the service recorded and what git reports afterwards. SetUp
// commits a starting tree tagged base, then leaves edits, a deletion and untracked files both
// inside and outside the paths the tests filter on. A test that needs the model queues a reply
// first, then calls carve() with the filters as arguments, and only then reads the requests and
// the repository.
class FiltersE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so a missing install gives
    // this one message.
    ASSERT_TRUE(fs::exists(bin / "git-carve")) << "install into " << CARVE_TEST_PREFIX;
    testing::initRepo(repo);
    std::string numbered;
    for (int i = 1; i <= 40; ++i) numbered += "line " + std::to_string(i) + "\n";
    for (const char* f : {"src/a.c", "src/sub/b.c", "lib/c.c"}) writeFile(repo / f, numbered);
    writeFile(repo / "docs/guide.md", "# Guide\n");
    writeFile(repo / "README.md", "# Project\n");
    writeFile(repo / "src/old.c", "gone\n");
    // The tag stays on the starting commit while HEAD may move, so tests can compare the two.
    shell(repo, "git add -A && git commit -q -m Initial && git tag base");

    std::string twice = numbered;
    twice.replace(twice.find("line 2\n"), 7, "line two\n");
    twice.replace(twice.find("line 30\n"), 8, "line thirty\n");
    for (const char* f : {"src/a.c", "src/sub/b.c", "lib/c.c"}) writeFile(repo / f, twice);
    writeFile(repo / "docs/guide.md", "# Guide\n\nMore.\n");
    writeFile(repo / "README.md", "# Project\n\nAbout.\n");
    fs::remove(repo / "src/old.c");
    writeFile(repo / "src/new.c", "new\n");
    writeFile(repo / "docs/new.md", "new page\n");
    writeFile(repo / "notes.txt", "outside\n");
  }

  platform::processResult carve(std::vector<std::string> args) {
    platform::processSpec child;
    child.program = (bin / "git-carve").string();
    child.args = std::move(args);
    child.outputs = platform::processSpec::capture::separate;
    child.directory = repo.string();
    child.environment = {{"PATH", bin.string() + ":/usr/bin:/bin"},
                         {"DEEPSEEK_API_KEY", "sk-filters-secret"},
                         {"DEEPSEEK_BASE_URL", service.url()},
                         {"SSL_CERT_FILE", standinService::caFile().string()}};
    return platform::runProcess(child);
  }

  const fs::path bin = fs::path(CARVE_TEST_PREFIX) / "bin";
  testing::scopedTempDir home;
  // Built from home, so it must stay declared after it: members are initialised in declaration
  // order.
  const fs::path repo = home.path();
  standinService service;
};

TEST_F(FiltersE2E, OnlyChangesInsideTheFiltersAreAskedAboutAndCommitted) {
  service.setReplies(R"([{"planner": true}])");
  // README.md sits at the top level, so the second filter also has to match with no directory
  // before the name.
  const auto r = carve({"src/", "**/*.md"});
  ASSERT_EQ(r.code, 0) << r.errorOutput;
  EXPECT_EQ(r.errorOutput, "");

  const auto requests = service.requests();
  // Fatal, because requests[0] is read next.
  ASSERT_EQ(requests.size(), 1u);
  const testing::askedAbout asked = testing::whatWasAsked(requests[0].body);
  // lib/c.c carries the same edits as src/a.c, so only its path can keep it out.
  EXPECT_EQ(asked.hunkFiles,
            (std::set<std::string>{"README.md", "docs/guide.md", "docs/new.md", "src/a.c",
                                   "src/new.c", "src/old.c", "src/sub/b.c"}));
  // New files are shown with their lines, as objects, and offered once.
  EXPECT_EQ(asked.newFiles, (std::vector<std::string>{"docs/new.md", "src/new.c"}));
  EXPECT_EQ(asked.untracked, std::vector<std::string>{});

  // Everything inside the filters is committed; lib/c.c and notes.txt are
  // left exactly as they were, unstaged.
  EXPECT_EQ(shell(repo, "git status --porcelain"), " M lib/c.c\n?? notes.txt\n");
  // src/old.c is listed because its deletion was committed.
  EXPECT_EQ(shell(repo, "git diff --name-only base HEAD"),
            "README.md\ndocs/guide.md\ndocs/new.md\nsrc/a.c\nsrc/new.c\nsrc/old.c\nsrc/sub/b.c\n");
  // Comparing the whole file shows that both hunks were committed, not just one.
  EXPECT_EQ(shell(repo, "git show HEAD:src/a.c"), readFile(repo / "src/a.c"));
}

TEST_F(FiltersE2E, AChangeOutsideTheFiltersIsRefusedBeforeAnythingIsStagedForIt) {
  // The plan is JSON inside a JSON string, hence the escaped quotes. Its single commit names an
  // allowed file first and notes.txt second, so one change is staged before the refusal.
  service.setReplies(
      R"([{"content": "[{\"message\": \"Sneak\", \"changes\": [{\"file\": \"src/new.c\"}, )"
      R"({\"file\": \"notes.txt\"}]}]"}])");
  const auto r = carve({"src"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.errorOutput,
            "failed to stage change for proposed commit 1: change notes.txt is outside the "
            "requested path filter\n");
  // The change before it stays staged; nothing ran for notes.txt.
  EXPECT_EQ(shell(repo, "git diff --cached --name-only"), "src/new.c\n");
  // base is a lightweight tag, so it resolves to the commit's own id and equality means no commit
  // was made.
  EXPECT_EQ(shell(repo, "git rev-parse HEAD"), shell(repo, "git rev-parse base"));
}

TEST_F(FiltersE2E, NothingInsideTheFiltersIsANoticeWithoutAskingTheModel) {
  // The tree has changes, but none under nowhere/ or ending in .rs.
  const auto r = carve({"nowhere/", "*.rs"});
  EXPECT_EQ(r.code, 0) << r.errorOutput;
  EXPECT_EQ(r.output, "No matching changes found.\n");
  EXPECT_EQ(r.errorOutput, "");
  EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace carve
