/*
 * Runs real child processes through runProcess and systemCommandRunner and compares the returned
 * processResult with what each script is known to do. Most tests fill a processSpec, often by way
 * of shSpec, then check how the child ended, its code, its captured text and the description. Some
 * tests change state that belongs to the whole process, such as PATH, the current directory or the
 * SIGPIPE disposition, through objects that live as long as the test's scope, so the tests can't
 * run on parallel threads of one process.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace carve::platform {
namespace {

using carve::testing::scopedChdir;
using carve::testing::scopedEnv;
using carve::testing::scopedTempDir;
using carve::testing::writeFile;
namespace fs = std::filesystem;

processSpec shSpec(std::string script) {
  processSpec child;
  // The name has no slash, so sh itself is found by the PATH lookup that the PathLookup tests
  // exercise.
  child.program = "sh";
  child.args = {"-c", std::move(script)};
  return child;
}

processResult runSh(std::string script) {
  return runProcess(shSpec(std::move(script)));
}

void writeExecutable(const fs::path& p, std::string_view body) {
  writeFile(p, body);
  // Replaces the mode with 0700; without the execute bit the PATH lookup passes a file over, as
  // the `plain` case shows.
  fs::permissions(p, fs::perms::owner_all);
}

TEST(RunProcess, CombinedOutputKeepsTheOrderOfWriting) {
  // Two pipes would lose the order between the streams, so getting b between a and c needs both
  // streams to share one. In this default mode errorOutput stays empty.
  const processResult r = runSh("echo a; echo b >&2; echo c");
  EXPECT_TRUE(r.succeeded());
  EXPECT_EQ(r.end, processEnd::exited);
  EXPECT_EQ(r.output, "a\nb\nc\n");
  EXPECT_EQ(r.errorOutput, "");
  EXPECT_EQ(r.description, "");
}

TEST(RunProcess, SeparateCaptureSplitsTheStreams) {
  processSpec child = shSpec("echo out; echo err >&2; echo out2");
  child.outputs = processSpec::capture::separate;
  const processResult r = runProcess(child);
  EXPECT_TRUE(r.succeeded());
  EXPECT_EQ(r.output, "out\nout2\n");
  EXPECT_EQ(r.errorOutput, "err\n");
}

// The meaning of `code` depends on `end`: an exit status for exited, a signal number for signaled.
// Code 9 with signaled is thus a kill, not "exit 9".
TEST(RunProcess, ReportsHowTheChildEnded) {
  struct testCase {
    std::string script;
    processEnd end;
    int code;
    std::string description;
  };
  // `$$` is the shell's own process id, so the signal ends the direct child and not a grandchild.
  // 255 is the largest status a child can report, as only eight bits of it reach the parent.
  const testCase cases[] = {
      {"exit 0", processEnd::exited, 0, ""},
      {"echo partial; exit 3", processEnd::exited, 3, "exit status 3"},
      {"exit 255", processEnd::exited, 255, "exit status 255"},
      {"kill -KILL $$", processEnd::signaled, 9, "killed by signal 9 (Killed)"},
      {"kill -TERM $$", processEnd::signaled, 15, "killed by signal 15 (Terminated)"},
      // This process ignores SIGPIPE; the child must still get the default.
      {"kill -PIPE $$", processEnd::signaled, 13, "killed by signal 13 (Broken pipe)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const processResult r = runSh(c.script);
    EXPECT_EQ(r.end, c.end);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.description, c.description);
    EXPECT_EQ(r.succeeded(), c.code == 0 && c.end == processEnd::exited);
  }
}

TEST(RunProcess, StandardInputIsTheNullDeviceByDefault) {
  // cat reads to the end of its input before the shell goes on to echo, so an inherited terminal
  // would make this test hang.
  const processResult r = runSh("cat; echo end");
  EXPECT_TRUE(r.succeeded());
  EXPECT_EQ(r.output, "end\n");

  processSpec empty = shSpec("cat; echo end");
  // An input that is set but empty must also reach end of file at once, just like the default.
  empty.input = "";
  EXPECT_EQ(runProcess(empty).output, "end\n");
}

TEST(RunProcess, LargeInputAndOutputFlowBothWaysAtOnce) {
  std::string input;
  // About 6 MB is far more than a pipe holds. cat writes while it still reads, so a parent that
  // sent all the input before reading any output would block on a full pipe while cat blocked on
  // the other.
  for (int i = 0; input.size() < 6'000'000; ++i) input += "line " + std::to_string(i) + "\n";
  processSpec child;
  child.program = "cat";
  child.input = input;
  const processResult r = runProcess(child);
  EXPECT_TRUE(r.succeeded()) << r.description;
  EXPECT_EQ(r.output.size(), input.size());
  // A plain comparison inside EXPECT_TRUE keeps a failure from printing megabytes of text, which
  // EXPECT_EQ would do.
  EXPECT_TRUE(r.output == input);
}

TEST(RunProcess, LargeOutputOnBothSeparateStreams) {
  // The error stream is filled first, so a parent that read standard output to its end before
  // turning to the other pipe would deadlock: the child would be stuck writing its 3 MB and never
  // reach the 5 MB.
  processSpec child = shSpec("head -c 3000000 /dev/zero >&2; head -c 5000000 /dev/zero");
  child.outputs = processSpec::capture::separate;
  const processResult r = runProcess(child);
  EXPECT_TRUE(r.succeeded()) << r.description;
  EXPECT_EQ(r.output.size(), 5'000'000u);
  EXPECT_EQ(r.errorOutput.size(), 3'000'000u);
}

// Restores SIGPIPE's default disposition (the test main ignores it) so that
// a stray SIGPIPE would end the test program.
class scopedDefaultSigpipe {
 public:
  // std::signal returns the handler it replaces, which the destructor puts back.
  scopedDefaultSigpipe() { previous_ = std::signal(SIGPIPE, SIG_DFL); }
  ~scopedDefaultSigpipe() { std::signal(SIGPIPE, previous_); }

 private:
  void (*previous_)(int);
};

TEST(RunProcess, ChildThatStopsReadingDoesNotKillUs) {
  scopedDefaultSigpipe defaultSigpipe;
  sigset_t before;
  // With a null new set the call only reads the mask and its first argument is ignored.
  pthread_sigmask(SIG_SETMASK, nullptr, &before);

  // Once head has exited and `exec 0<&-` has closed the shell's own copy, nobody reads the pipe.
  // The 8 MB of input can't fit in its buffer, so the parent's write must meet a broken pipe. That
  // counts as success here: a child may leave input unread.
  processSpec child = shSpec("head -c 3 >/dev/null; exec 0<&-; echo done");
  child.input = std::string(8'000'000, 'x');
  const processResult r = runProcess(child);
  EXPECT_TRUE(r.succeeded()) << r.description;
  EXPECT_EQ(r.output, "done\n");

  // The calling thread's mask must be as it was, and no SIGPIPE may be left pending, since a
  // blocked one would strike as soon as it was unblocked.
  sigset_t after, pending;
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  sigpending(&pending);
  EXPECT_EQ(sigismember(&after, SIGPIPE), sigismember(&before, SIGPIPE));
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST(RunProcess, EnvironmentIsInheritedWithOverrides) {
  scopedEnv inherited("CARVE_TEST_INHERITED", "kept");
  scopedEnv replaced("CARVE_TEST_REPLACED", "old");
  // The count of 1 from grep shows that the override took the place of the inherited entry; an
  // appended duplicate would give 2. The added value holds both "=" and a space to show that it
  // passes through whole.
  processSpec child = shSpec(
      "echo \"$CARVE_TEST_INHERITED $CARVE_TEST_REPLACED $CARVE_TEST_ADDED\"; env | "
      "grep -c '^CARVE_TEST_REPLACED='");
  child.environment = {{"CARVE_TEST_REPLACED", "new"}, {"CARVE_TEST_ADDED", "a=b c"}};
  const processResult r = runProcess(child);
  EXPECT_TRUE(r.succeeded());
  EXPECT_EQ(r.output, "kept new a=b c\n1\n");
}

TEST(RunProcess, RunsInTheGivenDirectory) {
  scopedTempDir dir;
  // `pwd -P` prints the path with symbolic links resolved, so the comparison needs the temporary
  // directory's path to be free of them.
  processSpec child = shSpec("pwd -P");
  child.directory = dir.path().string();
  EXPECT_EQ(runProcess(child).output, dir.path().string() + "\n");
  // A child with no directory set starts in the parent's, which also shows that the run before did
  // not move the parent.
  EXPECT_EQ(runSh("pwd -P").output, fs::current_path().string() + "\n");

  child.directory = (dir.path() / "missing").string();
  const processResult missing = runProcess(child);
  EXPECT_EQ(missing.end, processEnd::failedToStart);
  EXPECT_EQ(missing.description, child.directory + ": not a directory");
}

TEST(RunProcess, NoDescriptorLeaksIntoTheChild) {
  const int fd = open("/dev/null", O_RDONLY);  // deliberately not close-on-exec
  // Descriptors 0 to 2 are open in the child anyway, so only a number from 3 up can tell a leak.
  ASSERT_GE(fd, 3);
  // /proc/self is the process that looks at it, so the check sees the child's own descriptor
  // table; this needs Linux's procfs.
  const processResult r = runSh("if [ -e /proc/self/fd/" + std::to_string(fd) +
                                " ]; then echo leaked; else echo clean; fi");
  close(fd);
  EXPECT_EQ(r.output, "clean\n");
}

TEST(RunProcess, ProgramNotFound) {
  processSpec child;
  child.program = "carve-no-such-program";
  const processResult r = runProcess(child);
  EXPECT_EQ(r.end, processEnd::failedToStart);
  EXPECT_FALSE(r.succeeded());
  EXPECT_EQ(r.description, "carve-no-such-program: executable file not found in PATH");

  // With a slash in the name there is no PATH search, so the description carries the system's own
  // error text instead.
  child.program = "/nonexistent/carve-tool";
  EXPECT_EQ(runProcess(child).description, "/nonexistent/carve-tool: No such file or directory");
}

// A directory holding `tool` and `bin/tool` (both executable), `plain` (not
// executable) and a directory named `dir`, made the current directory.
class PathLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    writeExecutable(dir_.path() / "tool", "#!/bin/sh\necho tool ran\n");
    writeExecutable(dir_.path() / "bin" / "tool", "#!/bin/sh\necho bin tool ran\n");
    writeFile(dir_.path() / "plain", "#!/bin/sh\necho plain ran\n");
    fs::create_directories(dir_.path() / "dir");
  }
  processResult runTool(const std::string& program) {
    processSpec child;
    child.program = program;
    return runProcess(child);
  }

  // The order of these two members matters: chdir_ is initialised from dir_, and destruction in
  // reverse leaves the directory before dir_ goes away.
  scopedTempDir dir_;
  scopedChdir chdir_{dir_.path()};
};

TEST_F(PathLookup, RelativeEntriesAreNeverUsed) {
  // Each value reaches an executable `tool` only through a relative entry. An empty entry means
  // the current directory, so "" and ":" count as relative too. The message differs from "not
  // found in PATH" so that the user learns why the tool was passed over.
  for (const char* path : {".", "", "bin", "./bin", ":", "nothere:.", "./"}) {
    SCOPED_TRACE(std::string("PATH=") + path);
    scopedEnv env("PATH", path);
    const processResult r = runTool("tool");
    EXPECT_EQ(r.end, processEnd::failedToStart);
    EXPECT_EQ(r.description, "tool: found only in a relative PATH entry; refusing to run it");
  }
}

TEST_F(PathLookup, AbsoluteEntryAfterARelativeOneIsUsed) {
  // Relative entries are skipped and do not end the search. Had "." been used, the output would be
  // "tool ran".
  const std::string path = ".:bin:" + (dir_.path() / "bin").string();
  scopedEnv env("PATH", path.c_str());
  const processResult r = runTool("tool");
  EXPECT_TRUE(r.succeeded()) << r.description;
  EXPECT_EQ(r.output, "bin tool ran\n");
}

TEST_F(PathLookup, OnlyExecutableRegularFilesCount) {
  const std::string path = dir_.path().string() + ":" + dir_.path().string() + "/bin";
  scopedEnv env("PATH", path.c_str());
  // `plain` lacks the execute bit, while `dir` has it but is a directory. Both are reported as if
  // they did not exist.
  EXPECT_EQ(runTool("plain").description, "plain: executable file not found in PATH");
  EXPECT_EQ(runTool("dir").description, "dir: executable file not found in PATH");
  EXPECT_EQ(runTool("tool").output, "tool ran\n");  // the first entry wins
}

TEST_F(PathLookup, NameWithASlashIsUsedAsIs) {
  // This PATH can't supply the tool, so success shows that it was not consulted. A relative path
  // is fine here because the caller wrote it out.
  scopedEnv env("PATH", "/nonexistent");
  EXPECT_EQ(runTool("./tool").output, "tool ran\n");
  EXPECT_EQ(runTool("bin/tool").output, "bin tool ran\n");
  EXPECT_EQ(runTool((dir_.path() / "tool").string()).output, "tool ran\n");
}

TEST_F(PathLookup, UnsetPathUsesTheSystemDefault) {
  // Null stands for an unset PATH, unlike the empty string above, which is one relative entry. The
  // lookup must still find sh; echo is built into the shell and needs no PATH.
  scopedEnv env("PATH", nullptr);
  const processResult r = runProcess(shSpec("echo default"));
  EXPECT_TRUE(r.succeeded()) << r.description;
  EXPECT_EQ(r.output, "default\n");
}

TEST(SystemCommandRunner, CapturesCombinedOutputOrDiscardsIt) {
  systemCommandRunner runner;
  const processResult captured = runner.run("sh", {"-c", "echo out; echo err >&2; exit 4"}, true);
  EXPECT_EQ(captured.end, processEnd::exited);
  EXPECT_EQ(captured.code, 4);
  EXPECT_EQ(captured.output, "out\nerr\n");

  // Without capture both streams are dropped, but the exit code is still reported.
  const processResult discarded = runner.run("sh", {"-c", "echo out; echo err >&2; exit 4"}, false);
  EXPECT_EQ(discarded.code, 4);
  EXPECT_EQ(discarded.output, "");
  EXPECT_EQ(discarded.errorOutput, "");

  // The runner offers no way to pass input, so its children must see end of file at once and not
  // wait on a terminal.
  EXPECT_EQ(runner.run("sh", {"-c", "cat; echo end"}, true).output, "end\n");
}

}  // namespace
}  // namespace carve::platform
