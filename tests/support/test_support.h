// Shared helpers for the tests: error-aware assertions, temporary
// directories, files and git repositories.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/error.h"

// Asserts that a result holds a value, printing the error text when not.
#define ASSERT_OK(r) ASSERT_TRUE((r).has_value()) << (r).error().message()
#define EXPECT_OK(r) EXPECT_TRUE((r).has_value()) << (r).error().message()
// Asserts that a result holds an error with exactly this text. `r` is
// evaluated once, so it may be a call.
#define EXPECT_ERROR(r, text)                                                         \
  do {                                                                                \
    const auto& carveExpectErrorResult = (r);                                         \
    ASSERT_FALSE(carveExpectErrorResult.has_value()) << "expected error: " << (text); \
    EXPECT_EQ(carveExpectErrorResult.error().message(), (text));                      \
  } while (0)

namespace carve::testing {

// A fresh directory removed with its contents when the object dies.
class scopedTempDir {
 public:
  scopedTempDir();
  ~scopedTempDir();
  scopedTempDir(const scopedTempDir&) = delete;
  scopedTempDir& operator=(const scopedTempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Makes the current directory `dir` for the life of the object.
class scopedChdir {
 public:
  explicit scopedChdir(const std::filesystem::path& dir);
  ~scopedChdir();

 private:
  std::filesystem::path previous_;
};

// Sets (or with nullptr unsets) an environment variable for the life of the
// object, restoring the previous value afterwards.
class scopedEnv {
 public:
  scopedEnv(std::string name, const char* value);
  ~scopedEnv();

 private:
  std::string name_;
  bool hadValue_;
  std::string previous_;
};

void writeFile(const std::filesystem::path& p, std::string_view bytes);
std::string readFile(const std::filesystem::path& p);

// Runs `sh -c script` in `dir` and returns its stdout; fails the current test
// (ADD_FAILURE) when the script exits unsuccessfully.
std::string shell(const std::filesystem::path& dir, const std::string& script);

// A new git repository in `dir` with a user name and e-mail configured and
// no global or system configuration influencing it (set in the process
// environment by initTestGitEnvironment()).
void initRepo(const std::filesystem::path& dir);

// Points GIT_CONFIG_GLOBAL at an empty file and sets GIT_CONFIG_NOSYSTEM, so
// the tests never see the developer's own git configuration. Called once by
// the test main.
void initTestGitEnvironment();

// `screen` (a run's standard output and standard error written into one
// stream, as on a terminal) with every status line taken out: each is drawn
// after a carriage return and an erase, and one not erased before the run
// writes takes that text with it.
std::string withoutStatusLines(const std::string& screen);

// Waits until the clock of the file system under the work tree `top` has
// passed the last change of every file in it (its .git directory aside), so
// that a preview begun next finds none of them racily clean. That takes one
// tick of the clock, a few milliseconds; after two seconds it gives up with
// ADD_FAILURE.
void settleClock(const std::filesystem::path& top);

}  // namespace carve::testing
