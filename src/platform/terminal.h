// Where the standard streams go: whether a file descriptor is a terminal, so
// that transient progress is shown to people and never written into pipes or
// files, how wide that terminal is, so that such a line fits on one row, and
// whether two descriptors write into the same file or pipe, so that a
// program whose output is parsed as a whole can keep its notes out of it.
#pragma once

#include <cstddef>

namespace carve::platform {

// True when `fd` refers to a terminal.
bool isTerminal(int fd);

// The number of columns of the terminal that `fd` refers to, as it is now
// (the window may be resized at any time, so ask again before each line);
// 0 when `fd` is no terminal or the terminal does not say.
std::size_t terminalColumns(int fd);

// True when `a` and `b` refer to the same file, pipe or terminal (same
// device and inode); false when either cannot be examined.
bool sameFile(int a, int b);

}  // namespace carve::platform
