/*
 * Drives run() from the repository check to the last commit over fake commands, environment, model
 * and interrupts, and compares the returned status, both output streams and the exact commands
 * run. The order under test is: repository check, API key, preview, untracked files, one request
 * to the model, then staging, a staged check and a commit for each proposed commit. Any step may
 * fail or be interrupted, and the tests then check that no later step ran and that the message
 * tells how far the run got.
 */
#include "driver/run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "apply/message_format.h"
#include "git/commands.h"
#include "support/fake_environment.h"
#include "support/fake_http_client.h"
#include "support/fake_interrupts.h"
#include "support/fake_runner.h"
#include "support/test_support.h"

namespace carve {
namespace {

using testing::answer;
using testing::exitedWith;
using testing::failedToStart;
using testing::fakeCommandRunner;
using testing::fakeEnvironment;
using testing::fakeHttpClient;
using testing::fakeInterrupts;
using testing::killedBy;
using testing::sendFailure;
using lines = std::vector<std::string>;

// The fixture and the failure cases share these lists, because a scripted command is recognised by
// its program and its exact arguments.
const lines repoQuery = {"rev-parse", "--is-inside-work-tree"};
const lines previewArgs = {"preview", "--all", "--json"};
const lines untrackedArgs = {"ls-files", "--others", "--exclude-standard"};
const lines hiddenQuery = {"config", "--get", "status.showUntrackedFiles"};
const lines diffArgs = {"diff", "--cached"};

// One hunk has lines and the other has none, so plans can stage src/a.c by lines and docs/b.md by
// its anchor.
constexpr const char* twoHunks =
    R"([{"file":"src/a.c","anchor":"A1","lines":"1-3"},{"file":"docs/b.md","anchor":"B1"}])";

// A JSON string literal holding `s` (enough escaping for the texts here).
std::string jsonString(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    // A backslash is doubled as well, so an escape already in a plan survives: \n goes in as two
    // characters, leaves as \\n, and is \n again once the answer has been parsed.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A chat-completions answer whose first choice says `content`.
testing::httpOutcome modelSays(std::string_view content) {
  // The plan is JSON text inside a JSON string, so it is parsed twice: once with the answer and
  // once as the plan itself.
  return answer(200, R"({"choices":[{"message":{"role":"assistant","content":)" +
                         jsonString(content) + "}}]}");
}

struct scripted {
  std::string program;
  lines args;
  platform::processResult outcome;
};

// A repository with the given preview and untracked files, a key, and a model
// that answers with `plan`; `git diff --cached` reports staged content.
// `override` replaces the outcome of one of the first three commands.
struct runFixture {
  fakeCommandRunner runner;
  fakeEnvironment env{{"DEEPSEEK_API_KEY", "sk-secret"}};
  fakeHttpClient http;
  std::ostringstream out;
  std::ostringstream err;

  // The defaults give a run that reaches the model and commits nothing: two hunks and one
  // untracked file to send, and an empty plan in return.
  explicit runFixture(std::string_view plan = "[]", std::string preview = twoHunks,
                      std::string untracked = "notes.txt\n",
                      const std::optional<scripted>& override = std::nullopt) {
    // The commands that come before the model, in the order they are run. Tests that count calls
    // rely on there being four.
    const scripted base[] = {{"git", repoQuery, exitedWith(0, "true\n")},
                             {"hunkle", previewArgs, exitedWith(0, preview)},
                             {"git", hiddenQuery, exitedWith(1)},  // not set
                             {"git", untrackedArgs, exitedWith(0, untracked)}};
    for (const scripted& s : base) {
      // The outcome is replaced, not scripted a second time, because a second script for the same
      // arguments answers a later call, as FailingSecondCommitKeepsTheFirstAndStops needs. An
      // override that equals none of the four commands changes nothing.
      const bool replaced = override && override->program == s.program && override->args == s.args;
      runner.script(s.program, s.args, replaced ? override->outcome : s.outcome);
    }
    // This stands outside the table, so an override cannot reach it. Commits would otherwise stop
    // at an empty staging area.
    runner.script("git", diffArgs, exitedWith(0, "diff --git a/x b/x\n"));
    http.script(modelSays(plan));
  }

  fakeInterrupts interrupts;

  // Leaves out the options, so no status line is asked for and the two streams hold just messages
  // and reports.
  status go(const lines& args = {}) { return run(args, runner, env, http, interrupts, out, err); }

  // The request body sent to the model, in which the JSON of the changes
  // stands escaped once more as a string.
  std::string sentBody() const {
    // Returns the first request alone, or an empty string when the model was not asked, so a
    // search in it fails instead of reading a missing element.
    return http.requests().empty() ? "" : http.requests().front().body;
  }
};

TEST(Run, StopsAtTheFirstFailingStep) {
  struct failureCase {
    const char* name;
    scripted failure;
    std::string wantError;
    std::size_t wantCalls;  // commands run, the failing one included
  };
  // The counts follow the order of the commands: the untracked listing is the fourth, behind the
  // git config query, whose exit code 1 is an answer and no failure. A preview of blanks alone is
  // an error even with exit code 0, unlike the empty list [].
  const failureCase cases[] = {
      {"not a repository",
       {"git", repoQuery, exitedWith(128, "fatal: not a git repository (or any parent)\n")},
       "not in a git repository: fatal: not a git repository (or any parent)",
       1},
      {"preview fails",
       {"hunkle", previewArgs, exitedWith(2, "boom\n")},
       "failed to run hunkle preview --all --json: hunkle preview --all --json: boom",
       2},
      {"preview cannot start",
       {"hunkle", previewArgs, failedToStart("hunkle: not found")},
       "failed to run hunkle preview --all --json: hunkle preview --all --json: hunkle: not "
       "found",
       2},
      {"preview empty",
       {"hunkle", previewArgs, exitedWith(0, " \n")},
       "failed to parse hunkle preview output: hunkle preview returned empty output",
       2},
      {"untracked listing fails",
       {"git", untrackedArgs, exitedWith(128, "fatal: index\n")},
       "failed to list untracked files: git ls-files --others --exclude-standard: fatal: index",
       4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runFixture f("[]", twoHunks, "notes.txt\n", c.failure);
    const status got = f.go();
    EXPECT_ERROR(got, c.wantError);
    EXPECT_EQ(f.runner.calls().size(), c.wantCalls);
    // The failure travels in the status alone: the model is not asked, and run() prints nothing
    // itself.
    EXPECT_TRUE(f.http.requests().empty());
    EXPECT_EQ(f.out.str(), "");
    EXPECT_EQ(f.err.str(), "");
  }
}

TEST(Run, MissingKeyEndsEvenACleanRunBeforeThePreview) {
  // An empty preview and no untracked files would need no model, yet the key is still demanded.
  runFixture f("[]", "[]", "");
  // Replaces the environment after construction, which drops the key that the fixture sets.
  f.env = fakeEnvironment{};
  const status got = f.go();
  EXPECT_ERROR(got, "missing API key: set DEEPSEEK_API_KEY or DEEPSEEK_API_KEY_CMD");
  // One command ran, so the key is looked up after the repository check and before the preview.
  EXPECT_EQ(f.runner.callLines(), lines{"git rev-parse --is-inside-work-tree"});
  EXPECT_EQ(f.out.str(), "");
}

TEST(Run, InvalidPreviewShowsTheBlockAndStops) {
  // Two JSON values, one after the other, are not one valid document, so the preview is refused as
  // a whole.
  runFixture f("[]", "\n {\"file\": \"a\"}\n[1]\n\n");
  const status got = f.go();
  EXPECT_ERROR(got, "hunkle preview returned invalid JSON");
  // The block is shown without the white space around it and ends with one newline; the line break
  // inside it stays.
  EXPECT_EQ(f.err.str(),
            "Invalid output from hunkle preview --all --json:\n{\"file\": \"a\"}\n[1]\n");
  EXPECT_EQ(f.out.str(), "");
  EXPECT_EQ(f.runner.calls().size(), 2u);  // the untracked files are never listed
}

struct noticeCase {
  const char* name;
  std::string preview;
  std::string untracked;
  lines args;
  std::string wantOut;
};

TEST(Run, NoticeWhenNothingIsLeft) {
  // The wording depends on whether a filter was given, not on what the tree holds: "src" on a
  // clean tree says "matching", while the blank arguments " " and "\t" count as no filter. A null
  // preview is treated like an empty list, and an untracked listing of a single newline names no
  // file.
  const noticeCase cases[] = {
      {"clean tree", "[]", "", {}, "No changes found.\n"},
      {"null preview", "null", "\n", {}, "No changes found.\n"},
      {"only blank arguments", "[]", "", {" ", "\t"}, "No changes found.\n"},
      {"filters and a clean tree", "[]", "", {"src"}, "No matching changes found.\n"},
      {"filters keep nothing",
       twoHunks,
       "notes.txt\n",
       {"lib/", "*.go"},
       "No matching changes found.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runFixture f("[]", c.preview, c.untracked);
    const status got = f.go(c.args);
    EXPECT_OK(got);
    EXPECT_EQ(f.out.str(), c.wantOut);
    EXPECT_EQ(f.err.str(), "");
    EXPECT_TRUE(f.http.requests().empty());
  }
}

TEST(Run, SendsOnlyWhatTheFiltersKeep) {
  runFixture f;
  const status got = f.go({"src/"});
  ASSERT_OK(got);
  const std::string body = f.sentBody();
  // The changes stand in the request as a string, so the quotes searched for carry a backslash.
  EXPECT_NE(body.find(R"(\"file\":\"src/a.c\")"), std::string::npos) << body;
  EXPECT_EQ(body.find("docs/b.md"), std::string::npos) << body;
  EXPECT_EQ(body.find("notes.txt"), std::string::npos) << body;
  // The headers may come in any order; it is enough that one of them carries the key.
  bool authorized = false;
  for (const auto& h : f.http.requests().front().headers)
    authorized = authorized || (h.name == "Authorization" && h.value == "Bearer sk-secret");
  EXPECT_TRUE(authorized);
}

TEST(Run, NullPreviewIsSentAsNullWithoutFiltersAndAsAListWithThem) {
  for (const bool withFilter : {false, true}) {
    SCOPED_TRACE(withFilter);
    runFixture f("[]", "null");
    // The untracked notes.txt gives the model something to look at although there are no hunks.
    // The filter has to name it, or the run would end with a notice and send no request.
    const status got = f.go(withFilter ? lines{"notes.txt"} : lines{});
    ASSERT_OK(got);
    // Filtering builds a new list, so null becomes []; without a filter the null goes through
    // unchanged.
    EXPECT_NE(f.sentBody().find(withFilter ? R"({\"hunks\":[],)" : R"({\"hunks\":null,)"),
              std::string::npos)
        << f.sentBody();
  }
}

TEST(Run, InvalidModelAnswerShowsTheBlockAndStops) {
  // A plan inside a Markdown code fence is refused: the fence is not stripped, even around valid
  // JSON.
  runFixture f("```json\n[]\n```\n");
  const status got = f.go();
  EXPECT_ERROR(got, "model returned invalid JSON");
  // The block goes to standard error, while the returned status holds the short reason.
  EXPECT_EQ(f.err.str(), "Invalid JSON from model:\n```json\n[]\n```\n");
  EXPECT_EQ(f.out.str(), "");
}

TEST(Run, OtherModelFailuresPassUnchanged) {
  runFixture f;
  // A new client drops the answer that the fixture has scripted, so the send failure is what the
  // request meets.
  f.http = fakeHttpClient{};
  f.http.script(sendFailure("connection refused"));
  const status got = f.go();
  EXPECT_ERROR(got, "failed to call DeepSeek API: connection refused");
  EXPECT_EQ(f.err.str(), "");
  // The four commands before the request are all there is: nothing is staged after a failed
  // request.
  EXPECT_EQ(f.runner.calls().size(), 4u);
}

TEST(Run, EmptyPlanMakesNoCommit) {
  runFixture f("[]");
  const status got = f.go();
  ASSERT_OK(got);
  EXPECT_EQ(f.out.str(), "");
  EXPECT_EQ(f.err.str(), "");
  // With no commit in the plan, not even the staged check runs.
  EXPECT_EQ(f.runner.calls().size(), 4u);
}

// Three commits, each staged in another way: by lines, as a whole untracked file, and by anchor.
// The first message has loose spacing and a line break inside its second paragraph; the second has
// blanks around it. The message "Never tried" shows in the output whether a run got past the
// second commit. In this raw string \n stays a JSON escape.
constexpr const char* twoCommitPlan = R"([
  {"message": "Teach the parser\n\nIt   now reads\nmore.", "changes": [{"file": "src/a.c", "lines": "1-3", "anchor": ""}]},
  {"message": "  Add notes  ", "changes": [{"file": "notes.txt", "lines": "", "anchor": ""}]},
  {"message": "Never tried", "changes": [{"file": "docs/b.md", "lines": "", "anchor": "B1"}]}
])";

TEST(Run, MakesEachCommitWithTheFormattedMessageAndPrintsIt) {
  runFixture f(twoCommitPlan);
  // Exit code 1 tells that git does not track the file, so it is added whole with git add. The
  // prefix :(literal) makes git take the path as it stands, without wildcards.
  f.runner.script("git", {"ls-files", "--error-unmatch", "--", ":(literal)notes.txt"},
                  exitedWith(1));
  const status got = f.go();
  ASSERT_OK(got);
  EXPECT_EQ(f.out.str(), "Teach the parser\n\nIt now reads more.\nAdd notes\nNever tried\n");
  // Each commit is staged, then checked for staged content, then made. The question whether a file
  // is tracked comes up for notes.txt alone, which has neither lines nor an anchor; the other two
  // go straight to hunkle add.
  EXPECT_EQ(f.runner.callLines(),
            (lines{"git rev-parse --is-inside-work-tree", "hunkle preview --all --json",
                   "git config --get status.showUntrackedFiles",
                   "git ls-files --others --exclude-standard", "hunkle add src/a.c --lines 1-3",
                   "git diff --cached", "git commit -m Teach the parser\n\nIt now reads more.",
                   "git ls-files --error-unmatch -- :(literal)notes.txt",
                   "git add -- :(literal)notes.txt", "git diff --cached", "git commit -m Add notes",
                   "hunkle add docs/b.md --anchor B1", "git diff --cached",
                   "git commit -m Never tried"}));
}

TEST(Run, FailingSecondCommitKeepsTheFirstAndStops) {
  runFixture f(twoCommitPlan);
  // The fixture's outcome answers the first staged check, so commit 1 goes through, and this empty
  // one answers the second.
  f.runner.script("git", diffArgs, exitedWith(0, ""));  // second listing: nothing staged
  f.runner.script("git", {"ls-files", "--error-unmatch", "--", ":(literal)notes.txt"},
                  exitedWith(1));
  const status got = f.go();
  EXPECT_ERROR(got, "warning: proposed commit 2 produced an empty staging area");
  EXPECT_EQ(f.out.str(), "Teach the parser\n\nIt now reads more.\n");
  // The run ends at the check itself: commit 2 is not attempted, commit 3 is not staged, and the
  // message of commit 1 stays printed.
  EXPECT_EQ(f.runner.callLines().back(), "git diff --cached");
  EXPECT_EQ(f.err.str(), "");
}

TEST(Run, ChangesOutsideTheFiltersAreRefused) {
  // This change names a file with neither lines nor an anchor. The filter refuses it in the first
  // run; in the second the anchor B1 is filled in from the preview.
  runFixture f(R"([{"message": "Docs", "changes": [{"file": "docs/b.md"}]}])");
  const status got = f.go({"src"});
  EXPECT_ERROR(got,
               "failed to stage change for proposed commit 1: change docs/b.md is outside the "
               "requested path filter");

  // Unfiltered, the same change finds its anchor in the preview.
  runFixture g(R"([{"message": "Docs", "changes": [{"file": "docs/b.md"}]}])");
  const status unfiltered = g.go();
  ASSERT_OK(unfiltered);
  EXPECT_EQ(g.out.str(), "Docs\n");
  // The four opening commands take indexes 0 to 3, and one more runs before the staging, which is
  // therefore at 5.
  EXPECT_EQ(g.runner.callLines()[5], "hunkle add docs/b.md --anchor B1");
}

TEST(Run, AddsWholeOnlyUntrackedFilesTheModelWasShown) {
  struct sentCase {
    const char* name;
    lines args;
    std::string file;
    std::string wantError;  // empty: committed
  };
  // A path is held against the filters first and then against what was sent. With "src/" and
  // "secret.txt" as filters, notes.txt fails the first test; secret.txt passes it but was never
  // listed, so it fails the second. The filter src/ keeps one hunk, so that the model is asked at
  // all. The spelling "./notes.txt" still matches the listed notes.txt.
  const sentCase cases[] = {
      {"listed untracked file", {}, "./notes.txt", ""},
      {"file git did not list",
       {},
       "secret.txt",
       "failed to stage change for proposed commit 1: change secret.txt names a file that was not "
       "sent to the model"},
      {"untracked file the filters left out",
       {"src/", "secret.txt"},
       "notes.txt",
       "failed to stage change for proposed commit 1: change notes.txt is outside the requested "
       "path filter"},
      {"untracked file matched by a filter but never listed",
       {"src/", "secret.txt"},
       "secret.txt",
       "failed to stage change for proposed commit 1: change secret.txt names a file that was not "
       "sent to the model"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runFixture f(R"([{"message": "New", "changes": [{"file": ")" + c.file + R"("}]}])");
    // Answers that the file is untracked, so a refusal cannot come from git knowing it. The path
    // is used as the plan spells it, "./" included.
    f.runner.script("git", {"ls-files", "--error-unmatch", "--", ":(literal)" + c.file},
                    exitedWith(1));
    const status got = f.go(c.args);
    if (c.wantError.empty()) {
      ASSERT_OK(got);
      EXPECT_EQ(f.runner.callLines().back(), "git commit -m New");
    } else {
      EXPECT_ERROR(got, c.wantError);
      // A refused change must leave the index alone, so neither an add nor a commit may appear
      // among the calls.
      for (const std::string& call : f.runner.callLines())
        EXPECT_FALSE(call.starts_with("git add") || call.starts_with("git commit")) << call;
    }
  }
}

TEST(Run, StatusLineFollowsTheCommitsAndIsErasedBeforeEachMessage) {
  runFixture f(twoCommitPlan);
  f.runner.script("git", {"ls-files", "--error-unmatch", "--", ":(literal)notes.txt"},
                  exitedWith(1));
  // One stream serves as both outputs, as on a terminal, so the order of status lines and messages
  // can be seen. run() is called directly because go() passes no options.
  std::ostringstream screen;
  const status got =
      run({}, f.runner, f.env, f.http, f.interrupts, screen, screen, {.statusLine = true});
  ASSERT_OK(got);
  // With the drawn status lines taken out, the output is the same as without them.
  EXPECT_EQ(testing::withoutStatusLines(screen.str()),
            "Teach the parser\n\nIt now reads more.\nAdd notes\nNever tried\n");
  // The first change is drawn at once, and nothing is left drawn at the end.
  EXPECT_NE(screen.str().find("\r\x1b[KCommitting 1 of 3: change 1 of 3 \u00b7 0s"),
            std::string::npos)
      << screen.str();
  EXPECT_TRUE(screen.str().ends_with("Never tried\n")) << screen.str();
}

TEST(Run, StatusLineIsErasedBeforeAFailureIsReported) {
  runFixture f(R"([{"message": "Docs", "changes": [{"file": "docs/b.md", "anchor": "B1"}]}])");
  // Staging by anchor is the last way left for this change, so its failure ends the run.
  f.runner.script("hunkle", {"add", "docs/b.md", "--anchor", "B1"}, exitedWith(1, "no"));
  std::ostringstream screen;
  const status got =
      run({}, f.runner, f.env, f.http, f.interrupts, screen, screen, {.statusLine = true});
  EXPECT_ERROR(got,
               "failed to stage change for proposed commit 1: hunkle add fallback by anchor failed "
               "for docs/b.md: hunkle add docs/b.md --anchor B1: no");
  EXPECT_NE(screen.str().find("Committing 1 of 1: change 1 of 1"), std::string::npos)
      << screen.str();
  // Nothing but status lines was drawn: the error is returned, not printed.
  EXPECT_EQ(testing::withoutStatusLines(screen.str()), "");
  // The last thing written is an erasure, so whatever the caller prints next begins on an empty
  // line.
  EXPECT_TRUE(screen.str().ends_with("\r\x1b[K")) << screen.str();
}

// An interrupt arrives while one command runs (or while the model is asked,
// `program` empty), which ends as `outcome`. Asked afterwards whether
// anything is staged, git answers `staged`.
struct interruptCase {
  const char* name;
  int signal;
  std::string program;
  lines args;
  platform::processResult outcome;
  // The exit code of git diff --cached --quiet: 1 when something is staged, 0 when nothing is, and
  // another code when git fails.
  platform::processResult staged;
  std::string wantError;
  std::string wantOut;
  lines wantCallsAfter;  // the commands run after the interrupted one
};

TEST(Run, InterruptStopsAtTheNextStepAndTellsHowFarItGot) {
  const lines commit1 = {"commit", "-m", "Teach the parser\n\nIt now reads more."};
  const lines commit2 = {"commit", "-m", "Add notes"};
  const std::string firstOut = "Teach the parser\n\nIt now reads more.\n";
  // The one command allowed after an interrupt, and only where staging or a commit may have been
  // cut short.
  const lines stagedQuery = {"git diff --cached --quiet"};
  const platform::processResult somethingStaged = exitedWith(1);
  const platform::processResult nothingStaged = exitedWith(0);
  // The same answer means different things at different steps. Nothing staged after a killed git
  // add means that nothing was changed; after a killed git commit it means that the commit was
  // made, so it is counted and its message printed. If git fails with 128, the commit counts as
  // not made and its changes as still staged. A commit that ended with exit code 0 needs no
  // question, so nothing runs after it. Before the staging begins, the answer is not asked for at
  // all.
  const interruptCase cases[] = {
      {"preview cut short: its half output is not shown",
       SIGINT,
       "hunkle",
       previewArgs,
       killedBy(SIGINT, R"([{"file":)"),
       somethingStaged,
       "interrupted before asking the model; nothing was changed",
       "",
       {}},
      {"untracked listing done all the same: the model is not asked",
       SIGTERM,
       "git",
       untrackedArgs,
       exitedWith(0, "notes.txt\n"),
       somethingStaged,
       "interrupted before asking the model; nothing was changed",
       "",
       {}},
      {"waiting for the model",
       SIGHUP,
       "",
       {},
       {},
       somethingStaged,
       "interrupted while waiting for the model; nothing was changed",
       "",
       {}},
      {"staging by lines killed: no fallback by anchor, and no commit",
       SIGINT,
       "hunkle",
       {"add", "src/a.c", "--lines", "1-3"},
       killedBy(SIGINT),
       somethingStaged,
       "interrupted after 0 of 3 commits; what was staged for commit 1 is still staged",
       "",
       stagedQuery},
      {"staging by lines killed before it staged anything",
       SIGINT,
       "hunkle",
       {"add", "src/a.c", "--lines", "1-3"},
       killedBy(SIGINT),
       nothingStaged,
       "interrupted after 0 of 3 commits; nothing was changed",
       "",
       stagedQuery},
      {"staged check done: no commit", SIGINT, "git", diffArgs,
       exitedWith(0, "diff --git a/x b/x\n"), somethingStaged,
       "interrupted after 0 of 3 commits; what was staged for commit 1 is still staged", "",
       stagedQuery},
      {"second commit's staging killed before it staged anything",
       SIGTERM,
       "git",
       {"add", "--", ":(literal)notes.txt"},
       killedBy(SIGTERM),
       nothingStaged,
       "interrupted after 1 of 3 commits",
       firstOut,
       stagedQuery},
      {"commit killed before it was made", SIGINT, "git", commit2, killedBy(SIGINT),
       somethingStaged,
       "interrupted after 1 of 3 commits; what was staged for commit 2 is still staged", firstOut,
       stagedQuery},
      {"commit killed after it was made", SIGINT, "git", commit2, killedBy(SIGINT), nothingStaged,
       "interrupted after 2 of 3 commits", firstOut + "Add notes\n", stagedQuery},
      {"commit killed, and git cannot tell what is staged", SIGINT, "git", commit2,
       killedBy(SIGINT), exitedWith(128, "fatal: index file corrupt"),
       "interrupted after 1 of 3 commits; what was staged for commit 2 is still staged", firstOut,
       stagedQuery},
      {"first commit of a new branch made, then a failure", SIGTERM, "git", commit1,
       exitedWith(1, "error: hook"), nothingStaged, "interrupted after 1 of 3 commits", firstOut,
       stagedQuery},
      {"commit finished all the same",
       SIGINT,
       "git",
       commit2,
       exitedWith(0),
       nothingStaged,
       "interrupted after 2 of 3 commits",
       firstOut + "Add notes\n",
       {}},
      {"last commit killed after it was made: there is no next commit",
       SIGINT,
       "git",
       {"commit", "-m", "Never tried"},
       killedBy(SIGINT),
       nothingStaged,
       "interrupted after 3 of 3 commits",
       firstOut + "Add notes\nNever tried\n",
       stagedQuery},
      {"last commit killed before it was made",
       SIGINT,
       "git",
       {"commit", "-m", "Never tried"},
       killedBy(SIGINT),
       somethingStaged,
       "interrupted after 2 of 3 commits; what was staged for commit 3 is still staged",
       firstOut + "Add notes\n",
       stagedQuery},
      {"last commit finished all the same",
       SIGINT,
       "git",
       {"commit", "-m", "Never tried"},
       exitedWith(0),
       nothingStaged,
       "interrupted after 3 of 3 commits",
       firstOut + "Add notes\nNever tried\n",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runFixture f(twoCommitPlan);
    f.runner.script("git", {"ls-files", "--error-unmatch", "--", ":(literal)notes.txt"},
                    exitedWith(1));
    f.runner.script("git", {"diff", "--cached", "--quiet"}, c.staged);
    // Holds how many commands had been recorded when the interrupt came, the interrupted one
    // included; it stays empty when the model was interrupted.
    std::optional<std::size_t> interruptedCall;
    if (c.program.empty()) {
      // The signal arrives during the request, which still returns its valid plan; the run must
      // stop without using it.
      f.http.whileWaiting = [&] { f.interrupts.raise(c.signal); };
    } else {
      f.runner.script(c.program, c.args, c.outcome);
      f.runner.whileRunning = [&](const testing::recordedCall& call) {
        // Only the first matching command is interrupted. git diff --cached would otherwise match
        // again at a later commit; the question with --quiet has other arguments and does not
        // match.
        if (interruptedCall || call.program != c.program || call.args != c.args) return;
        interruptedCall = f.runner.calls().size();
        f.interrupts.raise(c.signal);
      };
    }
    const status got = f.go();
    EXPECT_ERROR(got, c.wantError);
    EXPECT_EQ(f.out.str(), c.wantOut);
    EXPECT_EQ(f.err.str(), "");
    const lines calls = f.runner.callLines();
    const std::size_t after = interruptedCall.value_or(4);  // the model follows four commands
    // Guards the iterator arithmetic below, which must not go past the end of the calls.
    ASSERT_LE(after, calls.size());
    // What is left after the interrupted command must be exactly the expected calls, so an extra
    // fallback, commit or staging shows up here. For the preview, two calls are recorded, and the
    // rest is empty.
    EXPECT_EQ(lines(calls.begin() + static_cast<std::ptrdiff_t>(after), calls.end()),
              c.wantCallsAfter);
    // An interrupt before the request must keep it from being sent; in the other cases it is sent
    // once and not repeated.
    EXPECT_EQ(f.http.requests().size(), c.wantError.starts_with("interrupted before") ? 0u : 1u);
  }
}

TEST(Run, FirstInterruptCountsAndAnInvalidAnswerIsNotShown) {
  // This answer would give "model returned invalid JSON" and show its block, but the interrupt
  // goes first.
  runFixture f("not a plan");
  f.http.whileWaiting = [&] {
    f.interrupts.raise(SIGTERM);
    f.interrupts.raise(SIGINT);
  };
  const status got = f.go();
  EXPECT_ERROR(got, "interrupted while waiting for the model; nothing was changed");
  // The second signal does not replace the first, so the caller can still tell which one ended the
  // run.
  EXPECT_EQ(f.interrupts.received(), SIGTERM);
  EXPECT_EQ(f.err.str(), "");
}

TEST(Run, OneCommitPlanSaysCommitInTheSingular) {
  runFixture f(R"([{"message": "Docs", "changes": [{"file": "docs/b.md"}]}])");
  f.runner.whileRunning = [&](const testing::recordedCall& call) {
    // The preview is a hunkle command too, so the first argument tells the staging apart from it.
    // The command itself succeeds; the run stops before the commit that would follow.
    if (call.program == "hunkle" && call.args.front() == "add") f.interrupts.raise(SIGINT);
  };
  f.runner.script("git", {"diff", "--cached", "--quiet"}, exitedWith(1));  // something staged
  const status got = f.go();
  // The noun follows the size of the plan, not the number of commits made: "0 of 1 commit", but "0
  // of 3 commits" elsewhere.
  EXPECT_ERROR(got,
               "interrupted after 0 of 1 commit; what was staged for commit 1 is still staged");
}

}  // namespace
}  // namespace carve

namespace carve {
namespace {

// A message too long for one argument is committed through a file; when that
// commit is interrupted, git is asked whether it was made all the same.
TEST(Run, AnInterruptedCommitThroughAFileIsAskedAbout) {
  // "Long" and two newlines put the message 6 bytes above longestMessageArgument, so it cannot go
  // through -m.
  const std::string message = std::string("Long\n\n").append(longestMessageArgument, 'x');
  for (const bool made : {false, true}) {
    SCOPED_TRACE(made);
    // The second entry has no changes and is not reached; it makes the plan two commits long, for
    // "of 2 commits".
    runFixture f(R"([{"message": )" + jsonString(message) +
                 R"(, "changes": [{"file": "docs/b.md"}]}, {"message": "Never tried"}])");
    // Nothing staged afterwards (0) means that the commit was made, something staged (1) that it
    // was not.
    f.runner.script("git", {"diff", "--cached", "--quiet"}, exitedWith(made ? 0 : 1));
    // Kills the commit, whatever its file is called.
    struct killingCommit final : platform::commandRunner {
      fakeCommandRunner& inner;
      fakeInterrupts& interrupts;
      killingCommit(fakeCommandRunner& r, fakeInterrupts& i) : inner(r), interrupts(i) {}
      platform::processResult run(const std::string& program, const lines& args,
                                  bool capture) override {
        // The fake runs first, so the commit is recorded among the calls; its result is then
        // dropped in favour of the kill.
        platform::processResult r = inner.run(program, args, capture);
        if (program != "git" || args.at(0) != "commit") return r;
        // -F makes git read the message from a file, which shows that the long message took that
        // way.
        EXPECT_EQ(args.at(1), "-F");
        interrupts.raise(SIGINT);
        return killedBy(SIGINT);
      }
    } runner(f.runner, f.interrupts);
    const status got = run({}, runner, f.env, f.http, f.interrupts, f.out, f.err);
    EXPECT_ERROR(got, made ? "interrupted after 1 of 2 commits"
                           : "interrupted after 0 of 2 commits; what was staged for commit 1 is "
                             "still staged");
    // A commit that was made although git was killed still has its formatted message printed;
    // otherwise nothing is.
    EXPECT_EQ(f.out.str(), made ? formatCommitMessage(message) + "\n" : "");
    // The question is the last command in both cases: the second commit is not begun even when the
    // first was made.
    EXPECT_EQ(f.runner.callLines().back(), "git diff --cached --quiet");
  }
}

}  // namespace
}  // namespace carve
