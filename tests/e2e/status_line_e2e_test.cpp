// The live status line: shown on a terminal while the model is asked and
// while the commits are made, erased before anything else is written, and
// never written into a pipe.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/standin_service.h"
#include "support/test_support.h"

namespace carve {
namespace {

namespace fs = std::filesystem;
using testing::shell;
using testing::standinService;
using testing::writeFile;

constexpr const char* clearLine = "\r\x1b[K";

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

  std::vector<std::pair<std::string, std::string>> environment() const {
    return {{"PATH", tools.string() + ":/usr/bin:/bin"},
            {"DEEPSEEK_API_KEY", "sk-status-secret"},
            {"DEEPSEEK_BASE_URL", service.url()},
            {"SSL_CERT_FILE", standinService::caFile().string()},
            {"TERM", "xterm"}};
  }

  // Runs git-carve with stdout and stderr on a pseudo-terminal and returns
  // everything it wrote there; `status` gets its exit status.
  std::string runOnTerminal(int& status) {
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      if (chdir(repo.c_str()) != 0) _exit(126);
      for (const auto& [name, value] : environment()) setenv(name.c_str(), value.c_str(), 1);
      execl(carve.c_str(), carve.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    EXPECT_GT(pid, 0);
    std::string out;
    char buf[4096];
    for (;;) {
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
  child.environment = environment();
  const platform::processResult r = platform::runProcess(child);
  ASSERT_TRUE(r.succeeded()) << r.description << r.errorOutput;
  EXPECT_EQ(r.output, "Add notes\n");
  EXPECT_EQ(r.errorOutput, "");
}

}  // namespace
}  // namespace carve
