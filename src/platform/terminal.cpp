#include "platform/terminal.h"

#include <unistd.h>

namespace carve::platform {

bool isTerminal(int fd) { return isatty(fd) == 1; }

}  // namespace carve::platform
