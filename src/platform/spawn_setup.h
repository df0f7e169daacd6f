// What posix_spawn sets up for one child before it runs (process.cpp starts
// the child; only the platform folder includes this).
//
// The child's descriptors 0, 1 and 2 come from descriptors of ours or from
// the null device, every other descriptor is closed, it runs in the
// directory asked for, with an empty signal mask and SIGPIPE at its default
// disposition. Every step is checked: when one fails, the set-up says which
// ("posix_spawn_file_actions_adddup2: Bad file descriptor") and the child
// must not be started, since it would run with some of it missing.
#pragma once

#include <spawn.h>

#include <string>

#include "common/error.h"

namespace carve::platform {

// Where the child's standard streams come from: a descriptor of ours, or
// nullDevice.
struct childStreams {
  static constexpr int nullDevice = -1;
  int input = nullDevice;
  int output = nullDevice;
  int errorOutput = nullDevice;  // nullDevice: wherever `output` goes
};

// posix_spawn's file actions and attributes for one child, released with
// the object.
class spawnSetup {
 public:
  spawnSetup() = default;
  ~spawnSetup();
  spawnSetup(const spawnSetup&) = delete;
  spawnSetup& operator=(const spawnSetup&) = delete;

  // Makes the set-up for a child with `streams`, run in `directory` (empty:
  // ours). Nothing when every step succeeded, else the first step that
  // failed with its errno text; call it once.
  status make(const childStreams& streams, const std::string& directory);

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  status makeActions(const childStreams& streams, const std::string& directory);
  status makeAttributes();

  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
  bool haveActions_ = false;
  bool haveAttributes_ = false;
};

}  // namespace carve::platform
