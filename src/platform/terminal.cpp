/*
 * Queries the system anew on each call, keeps no state, and turns a failed query into false or 0.
 */
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace carve::platform {

bool isTerminal(int fd) {
  return isatty(fd) == 1;
}

std::size_t terminalColumns(int fd) {
  struct winsize size {};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

bool sameFile(int a, int b) {
  struct stat sa {
  }, sb{};
  if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
  // Inode numbers are unique only within one device, so both must match.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace carve::platform
