// Whether a file descriptor is a terminal, so that transient progress is
// shown to people and never written into pipes or files.
#pragma once

namespace carve::platform {

// True when `fd` refers to a terminal.
bool isTerminal(int fd);

}  // namespace carve::platform
