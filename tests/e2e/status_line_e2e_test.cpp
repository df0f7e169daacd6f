// The live status line: shown on a terminal while the model is asked and
// while the commits are made, erased before anything else is written, and
// never written into a pipe.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/standin_service.h"
#include "support/test_support.h"
#include "text/columns.h"

namespace carve {
namespace {

namespace fs = std::filesystem;
using testing::shell;
using testing::standinService;
using testing::writeFile;

constexpr const char* clearLine = "\r\x1b[K";

// How a run on a pseudo-terminal is set up.
struct terminal {
  unsigned short columns = 80;
  std::optional<std::string> term = "xterm";
  // Called while the run goes on, at least every 20 ms, with the terminal's
  // side that a user types into.
  std::function<void(int master)> meanwhile = {};
};

class StatusLineE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(carve)) << "install git-carve into " << CARVE_TEST_PREFIX;
    repo = home.path() / "repo";
    tools = home.path() / "tools";
    fs::create_directories(repo);
    fs::create_directories(tools);
    // Only an untracked file changes, so the hunk tool's preview is empty.
    writeFile(tools / "hunkle", "#!/bin/sh\necho '[]'\n");
    fs::permissions(tools / "hunkle", fs::perms::owner_all);
    testing::initRepo(repo);
    writeFile(repo / "a.txt", "a\n");
    shell(repo, "git add a.txt && git commit -q -m Initial");
    writeFile(repo / "notes.txt", "remember\n");
    // The answer's head comes after a while, so the status line ticks.
    service.setReplies(R"([{"delay_head": 1.6, "content": "[{\"message\": \"Add notes\", )"
                       R"(\"changes\": [{\"file\": \"notes.txt\"}]}]"}])");
  }

  // The run's environment; TERM as `term`, unset when it is nullopt.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment(
      std::optional<std::string> term = "xterm") const {
    return {{"PATH", tools.string() + ":/usr/bin:/bin"},
            {"DEEPSEEK_API_KEY", "sk-status-secret"},
            {"DEEPSEEK_BASE_URL", service.url()},
            {"SSL_CERT_FILE", standinService::caFile().string()},
            {"TERM", std::move(term)}};
  }

  // Runs git-carve with stdout and stderr on a pseudo-terminal `columns`
  // wide and returns everything it wrote there; `status` gets its exit
  // status.
  std::string runOnTerminal(int& status, const terminal& how = terminal()) {
    int master = -1;
    struct winsize size {};
    size.ws_row = 24;
    size.ws_col = how.columns;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
      if (chdir(repo.c_str()) != 0) _exit(126);
      for (const auto& [name, value] : environment(how.term)) {
        if (value)
          setenv(name.c_str(), value->c_str(), 1);
        else
          unsetenv(name.c_str());
      }
      execl(carve.c_str(), carve.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    EXPECT_GT(pid, 0);
    std::string out;
    char buf[4096];
    for (;;) {
      pollfd ready{master, POLLIN, 0};
      const int polled = poll(&ready, 1, 20);
      if (how.meanwhile) how.meanwhile(master);
      if (polled == 0 || (polled < 0 && errno == EINTR)) continue;
      const ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) {
        out.append(buf, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;  // EIO once the child has closed the terminal
      }
    }
    close(master);
    waitpid(pid, &status, 0);
    return out;
  }

  const fs::path carve = fs::path(CARVE_TEST_PREFIX) / "bin" / "git-carve";
  testing::scopedTempDir home;
  fs::path repo, tools;
  standinService service;
};

TEST_F(StatusLineE2E, ShowsElapsedSecondsOnATerminalAndErasesTheLine) {
  int status = -1;
  const std::string out = runOnTerminal(status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;

  const std::string first = std::string(clearLine) + "Asking the model to group 1 new file... 0s";
  const std::string later = std::string(clearLine) + "Asking the model to group 1 new file... 1s";
  const auto firstAt = out.find(first);
  const auto laterAt = out.find(later);
  const auto messageAt = out.find("Add notes");
  ASSERT_NE(firstAt, std::string::npos) << out;
  ASSERT_NE(laterAt, std::string::npos) << out;
  ASSERT_NE(messageAt, std::string::npos) << out;
  EXPECT_LT(firstAt, laterAt);
  // The line is erased right before the commit message is written.
  EXPECT_EQ(out.substr(messageAt - 4, 4), clearLine) << out;
  EXPECT_EQ(out.substr(messageAt), "Add notes\r\n");
}

TEST_F(StatusLineE2E, FollowsTheCommitsAndErasesTheLineBeforeEachMessage) {
  writeFile(repo / "todo.txt", "later\n");
  service.setReplies(R"([{"content": "[{\"message\": \"Add notes\", \"changes\": )"
                     R"([{\"file\": \"notes.txt\"}]}, {\"message\": \"Add todo\", )"
                     R"(\"changes\": [{\"file\": \"todo.txt\"}]}]"}])");
  int status = -1;
  const std::string out = runOnTerminal(status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;

  // The first change is drawn as soon as it is staged.
  const auto committingAt =
      out.find(std::string(clearLine) + "Committing 1 of 2: change 1 of 2 \u00b7 0s");
  ASSERT_NE(committingAt, std::string::npos) << out;
  EXPECT_LT(out.find("Asking the model"), committingAt);
  EXPECT_LT(committingAt, out.find("Add notes"));
  // Each status line drawn is erased before anything else is written: with
  // them taken out, the messages are left as the run printed them, and
  // nothing of a status line stays on the screen.
  EXPECT_EQ(testing::withoutStatusLines(out), "Add notes\r\nAdd todo\r\n") << out;
  EXPECT_TRUE(out.ends_with("Add todo\r\n")) << out;
}

TEST_F(StatusLineE2E, WritesNothingButTheRunsOutputIntoPipes) {
  platform::processSpec child;
  child.program = carve.string();
  child.outputs = platform::processSpec::capture::separate;
  child.directory = repo.string();
  for (const auto& [name, value] : environment()) child.environment.emplace_back(name, *value);
  const platform::processResult r = platform::runProcess(child);
  ASSERT_TRUE(r.succeeded()) << r.description << r.errorOutput;
  EXPECT_EQ(r.output, "Add notes\n");
  EXPECT_EQ(r.errorOutput, "");
}

// Every row the run leaves on a terminal `columns` wide fits in it: the
// text between line breaks, carriage returns and erase sequences is at most
// `columns` columns; empty when all fit, else the rows that do not.
std::string rowsWiderThan(const std::string& screen, std::size_t columns) {
  std::string wide;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= screen.size(); ++i) {
    const bool ends = i == screen.size() || screen[i] == '\n' || screen[i] == '\r' ||
                      screen.compare(i, 3, "\x1b[K") == 0;
    if (!ends) continue;
    const std::string row = screen.substr(start, i - start);
    if (text::displayColumns(row) > columns) wide += row + "\n";
    if (i < screen.size() && screen[i] == '\x1b') i += 2;
    start = i + 1;
  }
  return wide;
}

// On a narrow and a wide terminal the status line fits, and is still erased
// before each message; on a terminal that cannot erase (TERM dumb, empty or
// unset) there is none, and no erase sequence is written at all.
TEST_F(StatusLineE2E, FitsTheTerminalAndStaysOffOneThatCannotErase) {
  writeFile(repo / "todo.txt", "later\n");
  service.setReplies(R"([{"content": "[{\"message\": \"Add notes\", \"changes\": )"
                     R"([{\"file\": \"notes.txt\"}]}, {\"message\": \"Add todo\", )"
                     R"(\"changes\": [{\"file\": \"todo.txt\"}]}]"}])");
  struct row {
    unsigned short columns;
    std::optional<std::string> term;
    std::string wantLine;  // a status line drawn; none when empty
  };
  const row rows[] = {
      {30, "xterm", "\r\x1b[KCommitting 1 of 2: change 1\r"},
      {200, "xterm-256color", "\r\x1b[KCommitting 1 of 2: change 1 of 2 \u00b7 0s\r"},
      {80, "dumb", ""},
      {80, "", ""},
      {80, std::nullopt, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.columns) + " " + r.term.value_or("(unset)"));
    shell(repo, "git reset -q $(git rev-list --max-parents=0 HEAD)");  // both new again
    int status = -1;
    const std::string out = runOnTerminal(status, {.columns = r.columns, .term = r.term});
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_EQ(rowsWiderThan(out, r.columns), "") << out;
    EXPECT_EQ(testing::withoutStatusLines(out), "Add notes\r\nAdd todo\r\n") << out;
    if (r.wantLine.empty()) {
      EXPECT_EQ(out, "Add notes\r\nAdd todo\r\n");
    } else {
      EXPECT_NE(out.find(r.wantLine), std::string::npos) << out;
      EXPECT_NE(out.find("\r\x1b[KAsking the model"), std::string::npos) << out;
    }
  }
}

// Ctrl-C typed while the last commit's hook runs: the run ends with the
// line the manual gives for how far it got. After the commit exists
// (post-commit) every commit is counted and none after the last is named;
// before (pre-commit) what was staged for it stays staged.
TEST_F(StatusLineE2E, CtrlCDuringTheLastCommitsHookTellsHowFarTheRunGot) {
  writeFile(repo / "todo.txt", "later\n");
  struct row {
    std::string hook;
    std::string wantLog;  // the commits made, last first
    std::string wantLine;
    std::string wantStaged;
  };
  const row rows[] = {
      {"post-commit", "Add todo\nAdd notes\n", "interrupted after 2 of 2 commits", ""},
      {"pre-commit", "Add notes\n",
       "interrupted after 1 of 2 commits; what was staged for commit 2 is still staged",
       "todo.txt\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.hook);
    testing::scopedTempDir signals;
    const fs::path marker = signals.path() / "in-hook", fifo = signals.path() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The second run of the hook, the last commit's, says so and waits for
    // a line that never comes.
    const fs::path hook = repo / ".git" / "hooks" / r.hook;
    writeFile(hook,
              "#!/bin/sh\nseen=\"$(git rev-parse --git-dir)/seen\"\necho x >> \"$seen\"\n"
              "if [ \"$(wc -l < \"$seen\")\" -eq 2 ]; then\n  : > '" +
                  marker.string() + "'\n  read line < '" + fifo.string() + "'\nfi\n");
    fs::permissions(hook, fs::perms::owner_all);
    service.setReplies(R"([{"content": "[{\"message\": \"Add notes\", \"changes\": )"
                       R"([{\"file\": \"notes.txt\"}]}, {\"message\": \"Add todo\", )"
                       R"(\"changes\": [{\"file\": \"todo.txt\"}]}]"}])");
    bool typed = false;
    int status = -1;
    const std::string out = runOnTerminal(status, {.meanwhile = [&](int master) {
                                            if (typed || !fs::exists(marker)) return;
                                            typed = write(master, "\x03", 1) == 1;
                                          }});
    EXPECT_TRUE(typed);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 130) << out;
    // The last line says how far the run got; every commit made was shown.
    // (a line of its own, or right after the status line's erase, once the
    // terminal's own echo of Ctrl-C is taken out)
    std::string screen = out;
    if (const auto echo = screen.find("^C"); echo != std::string::npos) screen.erase(echo, 2);
    const std::string last = r.wantLine + "\r\n";
    ASSERT_TRUE(screen.ends_with(last)) << out;
    EXPECT_TRUE(screen.ends_with("\n" + last) || screen.ends_with("\x1b[K" + last)) << out;
    const std::string log = shell(repo, "git log --format=%s");
    EXPECT_EQ(log, r.wantLog + "Initial\n");
    for (const char* message : {"Add notes", "Add todo"}) {
      const bool made = log.find(message) != std::string::npos;
      EXPECT_EQ(out.find(std::string(message) + "\r\n") != std::string::npos, made) << out;
    }
    EXPECT_EQ(shell(repo, "git diff --cached --name-only"), r.wantStaged);
    fs::remove(hook);
    fs::remove(repo / ".git" / "seen");
    shell(repo, "git reset -q $(git rev-list --max-parents=0 HEAD)");
  }
}

}  // namespace
}  // namespace carve
