/*
 * Checks the wrappers that run git and other tools and turn exit status and output into results or
 * errors. Most cases script a fake runner with the outcome of one exact command line, then compare
 * the returned value or the full error text, and often the recorded calls as well. The fixture
 * near the end runs the real git in a temporary directory, to show that git does answer as those
 * scripts assume. There the wrappers receive no directory, so each test must first change into the
 * one it means.
 */
#include "git/commands.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_runner.h"
#include "support/test_support.h"

namespace carve {
namespace {

using platform::processResult;
using testing::exitedWith;
using testing::failedToStart;
using testing::fakeCommandRunner;
using testing::killedBy;
using testing::readFile;
using testing::scopedChdir;
using testing::scopedEnv;
using testing::scopedTempDir;
using testing::shell;
using testing::writeFile;
using strings = std::vector<std::string>;
namespace fs = std::filesystem;

const strings untrackedArgs = {"ls-files", "--others", "--exclude-standard"};
const strings insideArgs = {"rev-parse", "--is-inside-work-tree"};

// The carriage return and the blank line survive on success. Trimming is applied to the detail of
// an error, and callers that want a trimmed answer do it themselves.
TEST(RunCommandOutput, ReturnsTheWholeOutputUntrimmed) {
  fakeCommandRunner runner;
  runner.script("hunkle", {"preview", "--all", "--json"}, exitedWith(0, "  [ ]\r\n\n"));
  const result<std::string> out =
      runCommandOutput(runner, "hunkle", {"preview", "--all", "--json"});
  ASSERT_OK(out);
  EXPECT_EQ(*out, "  [ ]\r\n\n");
  ASSERT_EQ(runner.calls().size(), 1u);
  EXPECT_EQ(runner.calls()[0].args, (strings{"preview", "--all", "--json"}));
  EXPECT_TRUE(runner.calls()[0].captureOutput);
}

// An error reads as the command line, a colon and a detail. The detail is the trimmed output if
// anything is left of it, otherwise the exit status, the signal or the reason the program did not
// start. Line breaks inside an argument are kept as they are.
TEST(RunCommandOutput, FailureNamesTheCommandAndTheDetail) {
  struct testCase {
    std::string name;
    strings args;
    processResult outcome;
    std::string error;
  };
  // The cut is counted in bytes for each argument: 200 are shown whole, and 201 become the first
  // 200 with the full length after them. In the last case "Subject" and its two line breaks take 9
  // bytes, which leaves 191 of the body, and the length shown is 9 + 300000 = 300009.
  const testCase cases[] = {
      {"output trimmed",
       {"add", "--", "a b.txt"},
       exitedWith(1, "\n  fatal: pathspec did not match\r\n"),
       "git add -- a b.txt: fatal: pathspec did not match"},
      {"silent failure names the exit status",
       {"add", "x"},
       exitedWith(3),
       "git add x: exit status 3"},
      {"blank output counts as silent",
       {"add", "x"},
       exitedWith(2, " \n\t"),
       "git add x: exit status 2"},
      {"killed", {"add", "x"}, killedBy(9), "git add x: killed by signal 9"},
      {"failed to start",
       {"add", "x"},
       failedToStart("git: executable file not found in PATH"),
       "git add x: git: executable file not found in PATH"},
      {"message with line breaks",
       {"commit", "-m", "subject\n\nbody line"},
       exitedWith(1, "nothing to commit\n"),
       "git commit -m subject\n\nbody line: nothing to commit"},
      {"long arguments cut to their start, with their length",
       {"add", std::string(201, 'a'), "--lines", std::string(200, 'b')},
       exitedWith(1, "refused\n"),
       "git add " + std::string(200, 'a') + "\u2026(201 bytes) --lines " + std::string(200, 'b') +
           ": refused"},
      {"a long message",
       {"commit", "-m", "Subject\n\n" + std::string(300000, 'x')},
       failedToStart("Argument list too long"),
       "git commit -m Subject\n\n" + std::string(191, 'x') +
           "\u2026(300009 bytes): Argument list too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakeCommandRunner runner;
    runner.script("git", c.args, c.outcome);
    const result<std::string> out = runCommandOutput(runner, "git", c.args);
    EXPECT_ERROR(out, c.error);
    // This is the innermost error, so it wraps no other. The callers that add their own context
    // are the ones that set a cause.
    EXPECT_EQ(out.error().cause(), nullptr);
  }
}

// Git can exit with 0 and still answer "false", so success alone proves nothing: the trimmed
// output must be exactly "true". An answer other than that gives the bare message, and a detail
// follows only when the command itself failed.
TEST(EnsureGitRepo, AnswersOfGit) {
  struct testCase {
    std::string name;
    processResult outcome;
    std::string error;  // empty: success
  };
  const testCase cases[] = {
      {"inside", exitedWith(0, "true\n"), ""},
      {"inside, white space around", exitedWith(0, " true\r\n"), ""},
      {"not a work tree", exitedWith(0, "false\n"), "not in a git repository"},
      {"true with a warning", exitedWith(0, "warning: odd config\ntrue\n"),
       "not in a git repository"},
      {"git fails", exitedWith(128, "fatal: not a git repository\n"),
       "not in a git repository: fatal: not a git repository"},
      {"git fails silently", exitedWith(128), "not in a git repository: exit status 128"},
      {"git killed", killedBy(15), "not in a git repository: killed by signal 15"},
      {"git missing", failedToStart("git: executable file not found in PATH"),
       "not in a git repository: git: executable file not found in PATH"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakeCommandRunner runner;
    runner.script("git", insideArgs, c.outcome);
    const status s = ensureGitRepo(runner);
    if (c.error.empty())
      EXPECT_OK(s);
    else
      EXPECT_ERROR(s, c.error);
    // The answer has to come from this single command, whether it succeeds or not.
    EXPECT_EQ(runner.callLines(), strings{"git rev-parse --is-inside-work-tree"});
  }
}

// The outer message repeats the text of its cause after its own prefix, so printing the outer one
// is enough, while the cause remains available separately.
TEST(ListUntrackedFiles, RunnerFailureIsWrapped) {
  fakeCommandRunner runner;
  runner.script("git", untrackedArgs, exitedWith(128, "fatal: index file corrupt\n"));
  const auto paths = listUntrackedFiles(runner);
  EXPECT_ERROR(paths,
               "failed to list untracked files: git ls-files --others --exclude-standard: "
               "fatal: index file corrupt");
  ASSERT_NE(paths.error().cause(), nullptr);
  EXPECT_EQ(paths.error().cause()->message(),
            "git ls-files --others --exclude-standard: fatal: index file corrupt");
}

// Files count as hidden only if git exits with 0 and prints one of its words for false, in any
// case and with white space around it. Everything else falls back to listing: an unset value (exit
// 1), empty output, a git that did not start, and even the word "no" from a failed command.
// Trouble with reading the setting is therefore not an error of its own.
TEST(ListUntrackedFiles, NoneWhenTheRepositoryHidesThem) {
  const strings showQuery = {"config", "--get", "status.showUntrackedFiles"};
  struct testCase {
    std::string name;
    processResult setting;
    bool hidden;
  };
  const testCase cases[] = {
      {"no", exitedWith(0, "no\n"), true},
      {"trimmed, any case", exitedWith(0, " No\r\n"), true},
      {"false", exitedWith(0, "FALSE\n"), true},
      {"off", exitedWith(0, "off\n"), true},
      {"zero", exitedWith(0, "0\n"), true},
      {"normal", exitedWith(0, "normal\n"), false},
      {"all", exitedWith(0, "all\n"), false},
      {"nothing printed", exitedWith(0, ""), false},
      {"not set", exitedWith(1), false},
      {"git fails saying no", exitedWith(128, "no"), false},
      {"git cannot start", failedToStart("git: not found"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakeCommandRunner runner;
    runner.script("git", showQuery, c.setting);
    // The listing is scripted for the hidden cases too, so a needless request would be answered
    // normally and be caught by the comparisons below.
    runner.script("git", untrackedArgs, exitedWith(0, "id_rsa\n"));
    const auto files = listUntrackedFiles(runner);
    ASSERT_OK(files);
    EXPECT_EQ(files->paths, c.hidden ? strings{} : strings{"id_rsa"});
    // When hidden, git is not even asked for the list.
    EXPECT_EQ(runner.calls().size(), c.hidden ? 1u : 2u);
    // The setting must be asked for first, since its answer decides whether the listing runs at
    // all.
    EXPECT_EQ(runner.calls().at(0).args, showQuery);
  }
}

// The answer is taken from the exit status, and a git that was killed counts as "not tracked", not
// as an error. In the scripted arguments "--" ends the options, so "-x" is not read as one, and
// ":(literal)" turns off wildcards in the path.
TEST(IsTrackedFile, OutcomesOfGit) {
  struct testCase {
    std::string name;
    processResult outcome;
    bool tracked;
  };
  const testCase cases[] = {
      {"known", exitedWith(0), true},
      {"unknown", exitedWith(1, "error: pathspec '-x' did not match"), false},
      {"killed", killedBy(9), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakeCommandRunner runner;
    runner.script("git", {"ls-files", "--error-unmatch", "--", ":(literal)-x"}, c.outcome);
    const result<bool> tracked = isTrackedFile(runner, "-x");
    ASSERT_OK(tracked);
    EXPECT_EQ(*tracked, c.tracked);
    ASSERT_EQ(runner.calls().size(), 1u);
    // Only the exit status matters here, so the output is not captured.
    EXPECT_FALSE(runner.calls()[0].captureOutput);
  }
}

// Unlike a non-zero exit, a git that never ran says nothing about the file, so the caller gets an
// error instead of false.
TEST(IsTrackedFile, GitThatCannotStartIsAnError) {
  fakeCommandRunner runner;
  runner.script("git", {"ls-files", "--error-unmatch", "--", ":(literal)a.txt"},
                failedToStart("git: executable file not found in PATH"));
  const result<bool> tracked = isTrackedFile(runner, "a.txt");
  EXPECT_ERROR(tracked,
               "failed to check tracked status for a.txt: git: executable file not found in PATH");
  ASSERT_NE(tracked.error().cause(), nullptr);
  EXPECT_EQ(tracked.error().cause()->message(), "git: executable file not found in PATH");
}

// A message too long for one argument goes to git through a file that only
// its owner can read, removed once git has ended; others stay arguments.
TEST(CommitStaged, LongMessagesGoThroughAPrivateFile) {
  struct testCase {
    std::size_t bodyBytes;
    bool throughFile;
  };
  const std::string subject = "Subject\n\n";
  // The limit applies to the whole message, subject included, which is why the 9 bytes of the
  // subject are taken off. A message of exactly longestMessageArgument bytes is still an argument,
  // and one byte more moves it to a file.
  const testCase cases[] = {
      {0, false},
      {longestMessageArgument - subject.size(), false},
      {longestMessageArgument - subject.size() + 1, true},
      {300000, true},
  };
  for (const testCase& c : cases) {
    SCOPED_TRACE(c.bodyBytes);
    const std::string message = subject + std::string(c.bodyBytes, 'b');
    fakeCommandRunner runner;
    std::string content;
    fs::perms mode = fs::perms::none;
    // The file exists only while the command runs, so its content and mode are recorded from
    // inside the call. Calls of the "-m" form return early, as they have no file to read.
    runner.whileRunning = [&](const testing::recordedCall& call) {
      if (call.args.size() != 3 || call.args[1] != "-F") return;
      content = readFile(call.args[2]);
      mode = fs::status(call.args[2]).permissions();
    };
    ASSERT_OK(commitStaged(runner, message));
    ASSERT_EQ(runner.calls().size(), 1u);
    const strings& args = runner.calls()[0].args;
    // Both forms must be recognised as a commit, with "-F" as well as with "-m".
    EXPECT_TRUE(isCommitCommand("git", args));
    ASSERT_EQ(args.size(), 3u);
    if (!c.throughFile) {
      EXPECT_EQ(args, (strings{"commit", "-m", message}));
      continue;
    }
    EXPECT_EQ(args[1], "-F");
    EXPECT_TRUE(fs::path(args[2]).is_absolute()) << args[2];
    // The comparison is made inside EXPECT_TRUE so that a failure reports a size and does not
    // print hundreds of thousands of bytes.
    EXPECT_TRUE(content == message) << "the file holds " << content.size() << " bytes";
    // The mask leaves just the permission bits for owner, group and others, which must come to
    // 0600.
    EXPECT_EQ(mode & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(args[2])) << "left behind: " << args[2];
  }
}

TEST(CommitStaged, FailureThroughAFileNamesTheFileNotTheMessage) {
  // Fails every command, as a refusing hook would fail the commit.
  class refusingRunner final : public platform::commandRunner {
   public:
    // Keeps the third argument, the path after "-F", because the test cannot know the file's name
    // beforehand and needs it for the expected message.
    processResult run(const std::string&, const std::vector<std::string>& args, bool) override {
      file = args.at(2);
      return exitedWith(1, "hook refused\n");
    }
    std::string file;
  } runner;
  // The length must stay above longestMessageArgument, or the message would go as an argument and
  // the expected "-F" would not appear.
  const status s = commitStaged(runner, std::string(200000, 'm'));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "git commit -F " + runner.file + ": hook refused");
  // The file has to be removed on the failing path as well.
  EXPECT_FALSE(fs::exists(runner.file));
}

// Decoding is all or nothing: one bad escape leaves the whole text as printed, quotes included. An
// octal escape needs three digits and must fit a byte, so \303\251 becomes the bytes C3 A9, while
// \400 would be 256 and is refused. \000 is refused too, since a path cannot hold a NUL. An
// unescaped quote inside the text, or a final quote that is itself escaped, also rules out a
// quoted form.
TEST(UnquoteGitPath, DecodesOnlyCleanQuotedForms) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain.txt", "plain.txt"},
      {"\"caf\\303\\251.txt\"", "caf\xc3\xa9.txt"},
      {"\"say \\\"hi\\\".txt\"", "say \"hi\".txt"},
      {"\"a\\\\b\"", "a\\b"},
      {"\"\\a\\b\\t\\n\\v\\f\\r\"", "\a\b\t\n\v\f\r"},
      {"\"\\177x\"", "\x7fx"},
      // Not a quoted form, or not one git would print: left as printed.
      {"\"open.txt", "\"open.txt"},
      {"close.txt\"", "close.txt\""},
      {"\"", "\""},
      {"\"\"", "\"\""},
      {"\"bad\\q\"", "\"bad\\q\""},
      {"\"short\\30\"", "\"short\\30\""},
      {"\"trailing\\\"", "\"trailing\\\""},
      {"\"inner\"quote\"", "\"inner\"quote\""},
      {"\"nul\\000\"", "\"nul\\000\""},
      {"\"big\\400\"", "\"big\\400\""},
      {"\"digit\\8xx\"", "\"digit\\8xx\""},
  };
  for (const auto& [printed, real] : cases) EXPECT_EQ(unquoteGitPath(printed), real) << printed;
}

// git itself, in temporary directories.
class RealGit : public ::testing::Test {
 protected:
  // Must be declared before ceiling_, whose initialiser reads this path. Members are built in
  // order of declaration and destroyed in reverse.
  scopedTempDir dir_;
  platform::systemCommandRunner runner_;
  // Keeps git from finding a repository above the temporary directory.
  scopedEnv ceiling_{"GIT_CEILING_DIRECTORIES", dir_.path().parent_path().c_str()};
};

// Any directory below the top of the work tree will do, not just the top itself.
TEST_F(RealGit, EnsureGitRepoInsideAWorkTree) {
  testing::initRepo(dir_.path());
  fs::create_directories(dir_.path() / "sub");
  scopedChdir here(dir_.path() / "sub");
  EXPECT_OK(ensureGitRepo(runner_));
}

TEST_F(RealGit, EnsureGitRepoOutsideAnyRepository) {
  scopedChdir here(dir_.path());
  EXPECT_ERROR(ensureGitRepo(runner_),
               "not in a git repository: fatal: not a git repository (or any of the parent "
               "directories): .git");
}

// In both places git exits with 0 and prints "false", so the errors carry no detail after the
// message. This is the real counterpart of the scripted "not a work tree" case.
TEST_F(RealGit, EnsureGitRepoInsideGitDirAndBareRepository) {
  fs::create_directories(dir_.path() / "work");
  testing::initRepo(dir_.path() / "work");
  {
    scopedChdir here(dir_.path() / "work" / ".git");
    EXPECT_ERROR(ensureGitRepo(runner_), "not in a git repository");
  }
  fs::create_directories(dir_.path() / "bare");
  shell(dir_.path() / "bare", "git init -q --bare .");
  scopedChdir here(dir_.path() / "bare");
  EXPECT_ERROR(ensureGitRepo(runner_), "not in a git repository");
}

TEST_F(RealGit, EnsureGitRepoWithoutGit) {
  testing::initRepo(dir_.path());
  scopedChdir here(dir_.path());
  const fs::path emptyBin = dir_.path() / ".git" / "empty-bin";
  fs::create_directories(emptyBin);
  // Replaces the search path by a single empty directory. It has to come after the set-up, which
  // needs git itself.
  scopedEnv path("PATH", emptyBin.c_str());
  EXPECT_ERROR(ensureGitRepo(runner_),
               "not in a git repository: git: executable file not found in PATH");
}

TEST_F(RealGit, UntrackedFilesWithUnusualNamesComeBackReal) {
  testing::initRepo(dir_.path());
  writeFile(dir_.path() / ".gitignore", "*.log\n");
  writeFile(dir_.path() / "tracked.txt", "t\n");
  shell(dir_.path(), "git add .gitignore tracked.txt && git commit -q -m init");
  // Listed in byte order, as git prints them, so the result can be compared without sorting. By
  // default git quotes the names with a tab, a quotation mark or a non-ASCII byte, and they must
  // come back decoded. The ignored file and the modified tracked file written below must not
  // appear.
  const strings names = {"-dash.txt", "caf\xc3\xa9.txt", "plain.txt", "say \"hi\".txt",
                         "sub/tab\there.txt"};
  for (const auto& name : names) writeFile(dir_.path() / name, "x\n");
  writeFile(dir_.path() / "ignored.log", "x\n");
  writeFile(dir_.path() / "tracked.txt", "changed\n");

  scopedChdir here(dir_.path());
  const auto files = listUntrackedFiles(runner_);
  ASSERT_OK(files);
  EXPECT_EQ(files->paths, names);
  EXPECT_TRUE(files->leftOut.empty());
}

// Git reads a plain path argument as a pattern. "pages/[id].tsx" would then match the tracked
// "pages/d.tsx", and the untracked file would pass for a tracked one.
TEST_F(RealGit, PathsThatLookLikePatternsNameOnlyThemselves) {
  testing::initRepo(dir_.path());
  fs::create_directories(dir_.path() / "pages");
  writeFile(dir_.path() / "pages/d.tsx", "d\n");
  writeFile(dir_.path() / "pages/a*.tsx", "star\n");
  shell(dir_.path(), "git add pages && git commit -q -m init");
  writeFile(dir_.path() / "pages/d.tsx", "d2\n");
  writeFile(dir_.path() / "pages/[id].tsx", "id\n");
  writeFile(dir_.path() / "pages/ab.tsx", "ab\n");
  scopedChdir here(dir_.path());

  const std::pair<std::string, bool> cases[] = {{"pages/[id].tsx", false},
                                                {"pages/a*.tsx", true},
                                                {"pages/ab.tsx", false},
                                                {"pages/*.tsx", false},
                                                {"pages/d.tsx", true}};
  for (const auto& [path, expected] : cases) {
    const result<bool> tracked = isTrackedFile(runner_, path);
    ASSERT_OK(tracked);
    EXPECT_EQ(*tracked, expected) << path;
  }
  ASSERT_OK(addWholeFile(runner_, "pages/[id].tsx"));
  // Read as a pattern, the path would have staged the modified "pages/d.tsx" as well, and this
  // list would show two names.
  EXPECT_EQ(shell(dir_.path(), "git diff --cached --name-only"), "pages/[id].tsx\n");
  // Several files fit this pattern, but none has that literal name, so the add must fail and not
  // stage them.
  const auto missing = addWholeFile(runner_, "pages/*.tsx");
  EXPECT_ERROR(missing,
               "git add -- :(literal)pages/*.tsx: fatal: pathspec ':(literal)pages/*.tsx' did not "
               "match any files");
}

// Without "--" before the path, git would take "--version" for an option. Here it is simply the
// name of a file that does not exist.
TEST_F(RealGit, IsTrackedFileTakesADashPathAsAPath) {
  testing::initRepo(dir_.path());
  writeFile(dir_.path() / "-tracked.txt", "t\n");
  writeFile(dir_.path() / "-untracked.txt", "u\n");
  shell(dir_.path(), "git add -- -tracked.txt && git commit -q -m init");
  scopedChdir here(dir_.path());
  const std::pair<std::string, bool> cases[] = {
      {"-tracked.txt", true}, {"-untracked.txt", false}, {"--version", false}, {"missing", false}};
  for (const auto& [path, expected] : cases) {
    const result<bool> tracked = isTrackedFile(runner_, path);
    ASSERT_OK(tracked);
    EXPECT_EQ(*tracked, expected) << path;
  }
}

TEST_F(RealGit, NothingStagedBeforeAndAfterACommit) {
  testing::initRepo(dir_.path());
  scopedChdir here(dir_.path());
  // ASSERT_OK returns from the enclosing function, so a failure in here ends only this helper, and
  // the test goes on with its next step.
  const auto expectNothingStaged = [&](bool want) {
    const result<bool> got = nothingStaged(runner_);
    ASSERT_OK(got);
    EXPECT_EQ(*got, want);
  };
  // A branch with no commit yet: only an empty index counts as nothing staged.
  expectNothingStaged(true);
  writeFile(dir_.path() / "a.txt", "a\n");
  shell(dir_.path(), "git add a.txt");
  expectNothingStaged(false);
  shell(dir_.path(), "git commit -q -m first");
  expectNothingStaged(true);
  // A change in the working tree alone is not staged.
  writeFile(dir_.path() / "a.txt", "b\n");
  expectNothingStaged(true);
  shell(dir_.path(), "git add a.txt");
  expectNothingStaged(false);

  // The directory is made and the index filled before PATH changes, because the shell commands
  // above need git. From here on git cannot start, which has to be an error: reporting true or
  // false would be a claim about an index that was never read.
  fs::create_directories(dir_.path() / ".git" / "empty-bin");
  scopedEnv path("PATH", (dir_.path() / ".git" / "empty-bin").c_str());
  EXPECT_ERROR(nothingStaged(runner_),
               "git diff --cached --quiet: git: executable file not found in PATH");
}

}  // namespace
}  // namespace carve
