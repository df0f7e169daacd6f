// End-to-end runs of the installed git-carve in temporary repositories,
// against the stand-in model service and a scripted stand-in `hunkle` that
// prints a fixed preview and stages a stored patch per selection.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/carve_run_harness.h"
#include "platform/process.h"
#include "support/standin_service.h"
#include "support/test_support.h"

namespace carve {
namespace {

namespace fs = std::filesystem;
using testing::jsonString;
using testing::readFile;
using testing::scopedEnv;
using testing::scopedTempDir;
using testing::shell;
using testing::snapshot;
using testing::standinService;
using testing::writeFile;

// Lists the preview from preview.json; stages `add FILE --lines|--anchor SEL`
// by applying patches/SEL.patch to the index, and fails for an unknown SEL.
// Every call is appended to calls.log; a file `delay` makes each add sleep.
// clang-format off
constexpr const char* standinHunkle = R"sh(#!/bin/sh
dir=$(dirname "$0")
echo "$*" >> "$dir/calls.log"
case "$1" in
  preview) cat "$dir/preview.json" ;;
  add)
    if [ -f "$dir/delay" ]; then sleep "$(cat "$dir/delay")"; fi
    case "$4" in *[!A-Za-z0-9-]*|"") echo "bad selection"; exit 2 ;; esac
    [ -f "$dir/patches/$4.patch" ] || { echo "unknown $3 $4"; exit 1; }
    git apply --cached "$dir/patches/$4.patch" ;;
  *) echo "unexpected call: $*"; exit 2 ;;
esac
)sh";
// clang-format on

class RunE2E : public ::testing::Test {
 public:  // for the cases of the failing runs below
  void SetUp() override {
    ASSERT_TRUE(fs::exists(carve)) << "install git-carve into " << CARVE_TEST_PREFIX;
    repo = home.path() / "repo";
    tools = home.path() / "tools";
    fs::create_directories(repo);
    fs::create_directories(tools / "patches");
    writeFile(tools / "hunkle", standinHunkle);
    fs::permissions(tools / "hunkle", fs::perms::owner_all);
    writeFile(tools / "preview.json", "[]");
    testing::initRepo(repo);
    writeFile(repo / "a.txt", "one\ntwo\nthree\n");
    writeFile(repo / "b.txt", "alpha\nbeta\n");
    shell(repo, "git add a.txt b.txt && git commit -q -m Initial");
  }

  // Modifies a.txt and b.txt and adds the untracked notes.txt; the preview
  // lists one hunk per file, anchors A1 and B1 (lines L1 for a.txt).
  void makeChanges() {
    writeFile(repo / "a.txt", "one\nTWO\nthree\n");
    writeFile(repo / "b.txt", "alpha\nbeta\ngamma\n");
    writeFile(repo / "notes.txt", "remember\r\n");
    const std::string aPatch = shell(repo, "git diff -- a.txt");
    writeFile(tools / "patches" / "A1.patch", aPatch);
    writeFile(tools / "patches" / "L1.patch", aPatch);
    writeFile(tools / "patches" / "B1.patch", shell(repo, "git diff -- b.txt"));
    writeFile(tools / "preview.json", R"([{"file": "a.txt", "anchor": "A1", "lines": "L1"},)"
                                      "\n"
                                      R"( {"file": "b.txt", "anchor": "B1"}])");
  }

  void modelAnswers(std::string_view content) {
    service.setReplies(R"([{"status": 200, "content": )" + jsonString(content) + "}]");
  }

  using variables = std::vector<std::pair<std::string, std::string>>;

  // Runs `program` (git-carve by default) in `dir` with `env` added to the
  // environment; stdout and stderr captured apart.
  static platform::processResult runIn(const fs::path& dir, std::string program,
                                       std::vector<std::string> args, variables env) {
    platform::processSpec child;
    child.program = std::move(program);
    child.args = std::move(args);
    child.outputs = platform::processSpec::capture::separate;
    child.directory = dir.string();
    child.environment = std::move(env);
    return platform::runProcess(child);
  }

  platform::processResult carveRun(std::vector<std::string> args = {}) {
    return runIn(repo, carve.string(), std::move(args), childEnvironment());
  }

  variables childEnvironment() const {
    const char* path = std::getenv("PATH");
    return {{"PATH", tools.string() + ":" + (path ? path : "/usr/bin:/bin")},
            {"DEEPSEEK_API_KEY", "sk-e2e-secret"},
            {"DEEPSEEK_BASE_URL", service.url()},
            {"SSL_CERT_FILE", standinService::caFile().string()}};
  }

  // The stored message of a commit, as `git log --format=%B` prints it.
  std::string messageOf(const std::string& rev) {
    return shell(repo, "git log -1 --format=%B " + rev);
  }
  std::string staged() { return shell(repo, "git diff --cached --name-only"); }
  std::string hunkleCalls() {
    return fs::exists(tools / "calls.log") ? readFile(tools / "calls.log") : "";
  }

  const fs::path carve = fs::path(CARVE_TEST_PREFIX) / "bin" / "git-carve";
  scopedEnv noProxy1{"HTTPS_PROXY", nullptr}, noProxy2{"https_proxy", nullptr};
  scopedEnv noKey{"DEEPSEEK_API_KEY", nullptr}, noKeyCmd{"DEEPSEEK_API_KEY_CMD", nullptr};
  scopedTempDir home;
  fs::path repo, tools;
  standinService service;
};

TEST_F(RunE2E, CleanTree) {
  const auto r = carveRun();
  EXPECT_EQ(r.code, 0) << r.errorOutput;
  EXPECT_EQ(r.output, "No changes found.\n");
  EXPECT_EQ(r.errorOutput, "");
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(RunE2E, TwoCommitPlan) {
  makeChanges();
  const auto before = snapshot(repo);
  modelAnswers(R"([
    {"message": "Shout the second line\n\nThe second line of a.txt is written in capitals now, so that it stands out when the file is read aloud.", "changes": [{"file": "a.txt", "lines": "L1", "anchor": ""}]},
    {"message": "Add notes and extend b\r\n\r\n- b gains gamma\r\n- notes.txt keeps a reminder", "changes": [{"file": "b.txt", "lines": "", "anchor": ""}, {"file": "notes.txt", "lines": "", "anchor": ""}]}
  ])");
  const auto r = carveRun();
  ASSERT_EQ(r.code, 0) << r.errorOutput;
  const std::string first =
      "Shout the second line\n\nThe second line of a.txt is written in capitals now, so that "
      "it stands\nout when the file is read aloud.";
  const std::string second =
      "Add notes and extend b\n\n- b gains gamma - notes.txt keeps a reminder";
  EXPECT_EQ(r.output, first + "\n" + second + "\n");
  EXPECT_EQ(r.errorOutput, "");
  EXPECT_EQ(messageOf("HEAD~1"), first + "\n\n");
  EXPECT_EQ(messageOf("HEAD"), second + "\n\n");
  EXPECT_EQ(shell(repo, "git rev-list --count HEAD"), "3\n");
  EXPECT_EQ(staged(), "");
  EXPECT_EQ(shell(repo, "git status --porcelain"), "");
  EXPECT_EQ(snapshot(repo), before);
  EXPECT_EQ(hunkleCalls(), "preview --all --json\nadd a.txt --lines L1\nadd b.txt --anchor B1\n");
  // The request carried the key in its header only.
  ASSERT_EQ(service.requests().size(), 1u);
  EXPECT_EQ(service.requests()[0].header("Authorization"), "Bearer sk-e2e-secret");
}

TEST_F(RunE2E, EmptyPlan) {
  makeChanges();
  const auto before = snapshot(repo);
  modelAnswers("[]");
  const auto r = carveRun();
  EXPECT_EQ(r.code, 0) << r.errorOutput;
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.errorOutput, "");
  EXPECT_EQ(shell(repo, "git rev-list --count HEAD"), "1\n");
  EXPECT_EQ(snapshot(repo), before);
}

// A run that fails: the scene it is set in, how git-carve is started, and
// what it must print and leave behind.
struct failingRun {
  std::string name;
  std::function<void(RunE2E&)> arrange;
  // Starts git-carve; the repository's own run when not given.
  std::function<platform::processResult(RunE2E&)> start{};
  std::string output{};
  std::string errorOutput;             // the whole of standard error
  bool errorIsPrefix = false;          // or only its start (git's text goes on)
  std::string subjects = "Initial\n";  // git log --format=%s afterwards
  std::string hunkleCalls{};
  std::size_t requests = 0;  // that reached the model service
};

void PrintTo(const failingRun& c, std::ostream* os) {
  *os << c.name;
}

const failingRun failingRuns[] = {
    {.name = "NoKey",
     .arrange = [](RunE2E& t) { t.makeChanges(); },
     .start =
         [](RunE2E& t) {
           auto env = t.childEnvironment();
           std::erase_if(env, [](const auto& v) { return v.first == "DEEPSEEK_API_KEY"; });
           return t.runIn(t.repo, t.carve.string(), {}, env);
         },
     .errorOutput = "missing API key: set DEEPSEEK_API_KEY or DEEPSEEK_API_KEY_CMD\n"},
    {.name = "NotARepository",
     .arrange = [](RunE2E& t) { fs::create_directories(t.home.path() / "plain"); },
     .start =
         [](RunE2E& t) {
           auto env = t.childEnvironment();
           env.emplace_back("GIT_CEILING_DIRECTORIES", t.home.path().string());
           return t.runIn(t.home.path() / "plain", t.carve.string(), {}, env);
         },
     .errorOutput = "not in a git repository: fatal: not a git repository",
     .errorIsPrefix = true},
    {.name = "SecondCommitFails",
     .arrange =
         [](RunE2E& t) {
           t.makeChanges();
           t.modelAnswers(R"([
             {"message": "First", "changes": [{"file": "a.txt", "lines": "", "anchor": "A1"}]},
             {"message": "Second", "changes": [{"file": "b.txt", "lines": "", "anchor": "nope"}]},
             {"message": "Third", "changes": [{"file": "notes.txt", "lines": "", "anchor": ""}]}
           ])");
         },
     .output = "First\n",
     .errorOutput = "failed to stage change for proposed commit 2: hunkle add fallback by anchor "
                    "failed for b.txt: hunkle add b.txt --anchor nope: unknown --anchor nope\n",
     .subjects = "First\nInitial\n",
     .hunkleCalls = "preview --all --json\nadd a.txt --anchor A1\nadd b.txt --anchor nope\n",
     .requests = 1},
    {.name = "InvalidModelAnswer",
     .arrange =
         [](RunE2E& t) {
           t.makeChanges();
           t.modelAnswers("Here is the plan:\n```json\n[]\n```");
         },
     .errorOutput = "Invalid JSON from model:\nHere is the plan:\n```json\n[]\n```\n"
                    "model returned invalid JSON\n",
     .hunkleCalls = "preview --all --json\n",
     .requests = 1},
    {.name = "InvalidPreview",
     .arrange =
         [](RunE2E& t) {
           writeFile(t.tools / "preview.json", "{\"file\": \"a.txt\"}\nwarning: odd\n");
         },
     .errorOutput = "Invalid output from hunkle preview --all --json:\n{\"file\": \"a.txt\"}\n"
                    "warning: odd\nhunkle preview returned invalid JSON\n",
     .hunkleCalls = "preview --all --json\n"},
};

class RunE2EFailure : public RunE2E, public ::testing::WithParamInterface<failingRun> {};

// Each ends with status 1 and its error, commits nothing after the failure,
// stages nothing, leaves every file as it was and never shows the key.
TEST_P(RunE2EFailure, EndsWithItsErrorAndLeavesTheTreeAsItWas) {
  const failingRun& c = GetParam();
  c.arrange(*this);
  const auto before = snapshot(repo);
  const auto r = c.start ? c.start(*this) : carveRun();
  EXPECT_EQ(r.end, platform::processEnd::exited) << r.description;
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.output, c.output);
  if (c.errorIsPrefix)
    EXPECT_TRUE(r.errorOutput.starts_with(c.errorOutput)) << r.errorOutput;
  else
    EXPECT_EQ(r.errorOutput, c.errorOutput);
  EXPECT_EQ(r.errorOutput.find("sk-e2e-secret"), std::string::npos);
  EXPECT_EQ(shell(repo, "git log --format=%s"), c.subjects);
  EXPECT_EQ(staged(), "");
  EXPECT_EQ(snapshot(repo), before);
  EXPECT_EQ(hunkleCalls(), c.hunkleCalls);
  EXPECT_EQ(service.requests().size(), c.requests);
}

INSTANTIATE_TEST_SUITE_P(everyKind, RunE2EFailure, ::testing::ValuesIn(failingRuns),
                         [](const ::testing::TestParamInfo<failingRun>& param) {
                           return param.param.name;
                         });

TEST_F(RunE2E, ContentStagedBeforeTheRunJoinsTheFirstCommit) {
  makeChanges();
  writeFile(repo / "early.txt", "staged by hand\n");
  shell(repo, "git add early.txt");
  modelAnswers(R"([{"message": "Only b", "changes": [{"file": "b.txt", "anchor": "B1"}]}])");
  const auto r = carveRun();
  ASSERT_EQ(r.code, 0) << r.errorOutput;
  EXPECT_EQ(r.output, "Only b\n");
  EXPECT_EQ(shell(repo, "git show --name-only --format= HEAD"), "b.txt\nearly.txt\n");
}

TEST_F(RunE2E, ClosedStdoutStillMakesEveryCommit) {
  makeChanges();
  writeFile(tools / "delay", "0.3");
  modelAnswers(R"([
    {"message": "One\n\nFirst body", "changes": [{"file": "a.txt", "anchor": "A1"}]},
    {"message": "Two", "changes": [{"file": "b.txt", "anchor": "B1"}]},
    {"message": "Three", "changes": [{"file": "notes.txt"}]}
  ])");
  auto env = childEnvironment();
  env.emplace_back("CARVE", carve.string());
  const auto r = runIn(repo, "sh", {"-c", "\"$CARVE\" | head -1; echo \"exit $?\""}, env);
  EXPECT_EQ(r.output, "One\nexit 0\n");
  EXPECT_EQ(r.errorOutput, "");
  EXPECT_EQ(shell(repo, "git log --format=%s"), "Three\nTwo\nOne\nInitial\n");
}

// The installed hunkle and the stand-in planner, which groups the changes by
// folder: every change ends up committed and the tree is left as it was.
TEST_F(RunE2E, InstalledHunkleWithThePlanner) {
  fs::create_directories(repo / "src");
  fs::create_directories(repo / "docs");
  std::string longFile;
  for (int i = 1; i <= 60; ++i) longFile += "line " + std::to_string(i) + "\n";
  writeFile(repo / "src" / "main.c", longFile);
  writeFile(repo / "docs" / "guide.md", "# Guide\n\nRead me.\n");
  shell(repo, "git add . && git commit -q -m Layout && git tag base");
  std::string changed = longFile;
  changed.replace(changed.find("line 3\n"), 7, "line three\n");
  changed.replace(changed.find("line 50\n"), 8, "line fifty\n");
  writeFile(repo / "src" / "main.c", changed);
  writeFile(repo / "docs" / "guide.md", "# Guide\r\n\nRead me twice.\n");
  writeFile(repo / "docs" / "new.md", "new page\n");
  const auto before = snapshot(repo);
  service.setReplies(R"([{"planner": true}])");

  auto env = childEnvironment();
  // The installed hunkle comes ahead of the scripted one.
  env.front().second = (fs::path(CARVE_TEST_PREFIX) / "bin").string() + ":" + env.front().second;
  const auto r = runIn(repo, carve.string(), {}, env);
  ASSERT_EQ(r.code, 0) << r.errorOutput;
  EXPECT_EQ(r.errorOutput, "");
  EXPECT_EQ(shell(repo, "git status --porcelain"), "");
  EXPECT_EQ(snapshot(repo), before);
  // Every new commit's message, in order, as printed: the stored message
  // ends in one line break, and `--format=%B` adds another.
  std::string messages;
  std::istringstream revs(shell(repo, "git rev-list --reverse base..HEAD"));
  int made = 0;
  for (std::string rev; std::getline(revs, rev); ++made) {
    const std::string stored = messageOf(rev);
    messages += stored.substr(0, stored.size() - 1);
  }
  EXPECT_GE(made, 2) << r.output;
  EXPECT_EQ(r.output, messages);
}

}  // namespace
}  // namespace carve
