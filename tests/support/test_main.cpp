#include <gtest/gtest.h>

#include <csignal>

#include "support/test_support.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Children killed mid-write must not take the test process with them.
  std::signal(SIGPIPE, SIG_IGN);
  carve::testing::initTestGitEnvironment();
  return RUN_ALL_TESTS();
}
