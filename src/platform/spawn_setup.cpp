/*
 * Prepares what posix_spawn applies to one child: `make` builds the file actions first, then the
 * attributes. Each library call's return code goes through `step`, and the first failure ends the
 * chain, so no later call is attempted. The two `have` flags are raised only after a successful
 * init, and the destructor releases just what they mark, so a set-up that failed halfway can still
 * be destroyed.
 */
#include "platform/spawn_setup.h"

#include <fcntl.h>

#include <csignal>

#include "platform/files.h"

namespace carve::platform {

namespace {

// Nothing when a set-up call returned 0, else "CALL: ERRNO TEXT" (these
// calls return the error number rather than set errno).
status step(const char* call, int rc) {
  if (rc == 0) return {};
  return fail(std::string(call) + ": " + errnoText(rc));
}

}  // namespace

spawnSetup::~spawnSetup() {
  if (haveActions_) posix_spawn_file_actions_destroy(&actions_);
  if (haveAttributes_) posix_spawnattr_destroy(&attributes_);
}

status spawnSetup::make(const childStreams& streams, const std::string& directory) {
  if (status ok = makeActions(streams, directory); !ok) return ok;
  return makeAttributes();
}

status spawnSetup::makeActions(const childStreams& streams, const std::string& directory) {
  if (status ok = step("posix_spawn_file_actions_init", posix_spawn_file_actions_init(&actions_));
      !ok)
    return ok;
  haveActions_ = true;
  posix_spawn_file_actions_t* actions = &actions_;
  const auto dup2 = [actions](int fd, int target) {
    return step("posix_spawn_file_actions_adddup2",
                posix_spawn_file_actions_adddup2(actions, fd, target));
  };
  const auto openNull = [actions](int target, int flags) {
    return step("posix_spawn_file_actions_addopen",
                posix_spawn_file_actions_addopen(actions, target, "/dev/null", flags, 0));
  };
  constexpr int nullDevice = childStreams::nullDevice;
  status ok = streams.input != nullDevice ? dup2(streams.input, 0) : openNull(0, O_RDONLY);
  if (ok) ok = streams.output != nullDevice ? dup2(streams.output, 1) : openNull(1, O_WRONLY);
  // The child performs these actions in the order they are added, so descriptor 1 is already in
  // place here: copying 1 to 2 makes both share one pipe, or the null device.
  if (ok) ok = dup2(streams.errorOutput != nullDevice ? streams.errorOutput : 1, 2);
  // Must come after the copies, because it closes their sources: a pipe end at descriptor 5 is
  // first copied to 1, then closed as 5.
  if (ok)
    ok = step("posix_spawn_file_actions_addclosefrom_np",
              posix_spawn_file_actions_addclosefrom_np(actions, 3));
  // An empty name adds no action, since changing to "" would fail.
  if (ok && !directory.empty())
    ok = step("posix_spawn_file_actions_addchdir_np",
              posix_spawn_file_actions_addchdir_np(actions, directory.c_str()));
  return ok;
}

status spawnSetup::makeAttributes() {
  if (status ok = step("posix_spawnattr_init", posix_spawnattr_init(&attributes_)); !ok) return ok;
  haveAttributes_ = true;
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so without this a child of a process that ignores
  // SIGPIPE would ignore it too.
  sigaddset(&defaults, SIGPIPE);
  status ok = step("posix_spawnattr_setsigmask", posix_spawnattr_setsigmask(&attributes_, &none));
  if (ok)
    ok = step("posix_spawnattr_setsigdefault",
              posix_spawnattr_setsigdefault(&attributes_, &defaults));
  // The mask and the default set are merely stored above; posix_spawn applies them only when these
  // flags are set.
  if (ok)
    ok = step(
        "posix_spawnattr_setflags",
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
  return ok;
}

}  // namespace carve::platform
