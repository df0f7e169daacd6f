#include "platform/terminal.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace carve::platform {
namespace {

// A pseudo-terminal's width, asked again after the window is resized; a
// pipe has none.
TEST(Terminal, ColumnsFollowTheWindowAndArePresentOnlyOnATerminal) {
  int master = -1, slave = -1;
  struct winsize size {};
  size.ws_row = 24;
  size.ws_col = 37;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  EXPECT_TRUE(isTerminal(slave));
  EXPECT_EQ(terminalColumns(slave), 37u);
  size.ws_col = 200;
  ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
  EXPECT_EQ(terminalColumns(slave), 200u);
  close(slave);
  close(master);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_FALSE(isTerminal(fds[1]));
  EXPECT_EQ(terminalColumns(fds[1]), 0u);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace carve::platform
