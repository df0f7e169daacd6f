/*
 * Both checks ask the kernel about the descriptor's number, and a failed call counts as false,
 * never as an error.
 */
#include "platform/terminal.h"

#include <sys/stat.h>
#include <unistd.h>

namespace carve::platform {

bool isTerminal(int fd) {
  return isatty(fd) == 1;
}

bool sameFile(int a, int b) {
  struct stat sa {
  }, sb{};
  if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace carve::platform
