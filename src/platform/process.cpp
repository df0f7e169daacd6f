// Child processes on POSIX: posix_spawn, pipes and a poll() loop.
//
// Every descriptor we open is close-on-exec and the child also closes every
// descriptor above 2 before it starts, so nothing of ours leaks into it. The
// child gets SIGPIPE at its default disposition and an empty signal mask,
// whatever this process has set. The interrupts we catch (interrupts.h) are
// at their default in the child as in any program started by exec, so it
// dies of them as it would without us; one that was ignored when we started
// stays ignored for it too, as the user asked. A child is started only with
// all of that set up: a step that fails (spawn_setup.h) is a failure to
// start, described as the other failures are. A wait broken off by a caught
// signal is taken up again: the child is always waited for to its end.
// Standard input is written and the outputs are read in one poll() loop, so
// neither side can block the other however much data flows either way.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <utility>

#include "platform/files.h"
#include "platform/spawn_setup.h"
#include "text/split.h"

extern char** environ;

namespace carve::platform {

namespace {

processResult startFailure(std::string description) {
  processResult r;
  r.end = processEnd::failedToStart;
  r.description = std::move(description);
  return r;
}

bool isExecutableFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

// The search path: PATH, or the system's default when PATH is unset.
std::string searchPath() {
  if (const char* path = std::getenv("PATH"); path != nullptr) return path;
  const std::size_t size = confstr(_CS_PATH, nullptr, 0);
  if (size == 0) return "/bin:/usr/bin";
  std::string value(size, '\0');
  confstr(_CS_PATH, value.data(), size);
  value.resize(size - 1);
  return value;
}

struct lookup {
  std::string path;         // the program to execute; empty when not found
  std::string description;  // why not, when not found
};

// Finds `program` the way a shell would, except that a relative entry of the
// search path ("", ".", "bin") is never used: a name found only through one
// is refused, so a file in the work tree cannot stand in for a real program.
lookup findProgram(const std::string& program) {
  if (program.empty()) return {"", "empty program name"};
  if (program.find('/') != std::string::npos) return {program, ""};
  const std::string path = searchPath();
  bool foundRelative = false;
  for (const std::string_view entry : text::split(path, ':')) {
    const std::string candidate =
        std::string(entry.empty() ? std::string_view(".") : entry) + "/" + program;
    if (!isExecutableFile(candidate)) continue;
    if (entry.starts_with('/')) return {candidate, ""};
    foundRelative = true;
  }
  if (foundRelative)
    return {"", program + ": found only in a relative PATH entry; refusing to run it"};
  return {"", program + ": executable file not found in PATH"};
}

// The current environment with `overrides` set or replaced.
std::vector<std::string> childEnvironment(
    const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> entries;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [key, value] : overrides) replaced = replaced || key == name;
    if (!replaced) entries.emplace_back(entry);
  }
  for (const auto& [key, value] : overrides) entries.push_back(key + "=" + value);
  return entries;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  p.reserve(strings.size() + 1);
  for (auto& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// A descriptor closed when the object dies.
class fileDescriptor {
 public:
  fileDescriptor() = default;
  explicit fileDescriptor(int fd) : fd_(fd) {}
  fileDescriptor(fileDescriptor&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  fileDescriptor& operator=(fileDescriptor&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~fileDescriptor() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct pipeEnds {
  fileDescriptor read, write;
};

// A close-on-exec pipe; false with errno set on failure.
bool makePipe(pipeEnds& p) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  p.read = fileDescriptor(fds[0]);
  p.write = fileDescriptor(fds[1]);
  return true;
}

// Keeps SIGPIPE blocked for this thread while we write to the child, so a
// child that stops reading makes write() fail with EPIPE instead of killing
// us. A SIGPIPE raised meanwhile is taken off the pending set before the old
// mask comes back; one that was already pending is left alone.
class sigpipeBlock {
 public:
  sigpipeBlock() {
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &block, &previous_);
  }
  ~sigpipeBlock() {
    if (!wasPending_) {
      sigset_t pipeOnly;
      sigemptyset(&pipeOnly);
      sigaddset(&pipeOnly, SIGPIPE);
      const timespec now{0, 0};
      while (sigtimedwait(&pipeOnly, nullptr, &now) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  sigpipeBlock(const sigpipeBlock&) = delete;
  sigpipeBlock& operator=(const sigpipeBlock&) = delete;

 private:
  sigset_t previous_;
  bool wasPending_ = false;
};

// Writes `input` to `in` and reads `out` and `err` until all three are done.
void exchange(fileDescriptor& in, std::string_view input, fileDescriptor& out, std::string& outText,
              fileDescriptor& err, std::string& errText) {
  if (in.get() >= 0) fcntl(in.get(), F_SETFL, fcntl(in.get(), F_GETFL) | O_NONBLOCK);
  if (in.get() >= 0 && input.empty()) in.reset();
  sigpipeBlock noSigpipe;
  std::array<char, 65536> buffer;
  std::size_t written = 0;
  while (in.get() >= 0 || out.get() >= 0 || err.get() >= 0) {
    std::array<pollfd, 3> fds{
        {{in.get(), POLLOUT, 0}, {out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}}};
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      // Closing our ends lets the child see end of input and a broken pipe
      // rather than wait for us forever.
      in.reset();
      out.reset();
      err.reset();
      break;
    }
    if (fds[0].revents != 0) {
      const ssize_t n = write(in.get(), input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if ((n < 0 && errno != EINTR && errno != EAGAIN) || written == input.size()) in.reset();
    }
    const std::array<std::pair<fileDescriptor*, std::string*>, 2> readers{
        {{&out, &outText}, {&err, &errText}}};
    for (std::size_t i = 0; i < readers.size(); ++i) {
      if (fds[i + 1].revents == 0) continue;
      const ssize_t n = read(readers[i].first->get(), buffer.data(), buffer.size());
      if (n > 0)
        readers[i].second->append(buffer.data(), static_cast<std::size_t>(n));
      else if (n == 0 || (errno != EINTR && errno != EAGAIN))
        readers[i].first->reset();
    }
  }
}

std::string signalDescription(int sig) {
  std::string text = "killed by signal " + std::to_string(sig);
  if (const char* name = sigdescr_np(sig); name != nullptr) text += std::string(" (") + name + ")";
  return text;
}

processResult waitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return startFailure("waitpid: " + errnoText(errno));
  }
  processResult r;
  if (WIFSIGNALED(status)) {
    r.end = processEnd::signaled;
    r.code = WTERMSIG(status);
    r.description = signalDescription(r.code);
  } else {
    r.end = processEnd::exited;
    r.code = WEXITSTATUS(status);
    if (r.code != 0) r.description = "exit status " + std::to_string(r.code);
  }
  return r;
}

}  // namespace

processResult runProcess(const processSpec& child) {
  lookup found = findProgram(child.program);
  if (found.path.empty()) return startFailure(found.description);
  if (!child.directory.empty()) {
    std::error_code ec;
    if (!std::filesystem::is_directory(child.directory, ec))
      return startFailure(child.directory + ": not a directory");
    // A program path relative to our directory stays relative to ours.
    if (!found.path.starts_with('/'))
      found.path = (std::filesystem::current_path(ec) / found.path).string();
  }

  pipeEnds in, out, err;
  using capture = processSpec::capture;
  if ((child.input && !makePipe(in)) || (child.outputs != capture::discard && !makePipe(out)) ||
      (child.outputs == capture::separate && !makePipe(err)))
    return startFailure("pipe: " + errnoText(errno));
  childStreams streams;  // the null device unless a pipe is given
  if (child.input) streams.input = in.read.get();
  if (child.outputs != capture::discard) {
    streams.output = out.write.get();
    streams.errorOutput = child.outputs == capture::separate ? err.write.get() : out.write.get();
  }
  spawnSetup setup;
  if (status ok = setup.make(streams, child.directory); !ok)
    return startFailure(ok.error().message());

  std::vector<std::string> argStrings{child.program};
  argStrings.insert(argStrings.end(), child.args.begin(), child.args.end());
  std::vector<std::string> envStrings = childEnvironment(child.environment);
  std::vector<char*> argv = pointers(argStrings);
  std::vector<char*> envp = pointers(envStrings);

  pid_t pid = 0;
  const int rc = posix_spawn(&pid, found.path.c_str(), setup.actions(), setup.attributes(),
                             argv.data(), envp.data());
  if (rc != 0) return startFailure(child.program + ": " + errnoText(rc));

  in.read.reset();
  out.write.reset();
  err.write.reset();
  std::string outText, errText;
  exchange(in.write, child.input ? std::string_view(*child.input) : std::string_view(), out.read,
           outText, err.read, errText);
  processResult r = waitFor(pid);
  r.output = std::move(outText);
  r.errorOutput = std::move(errText);
  return r;
}

processResult systemCommandRunner::run(const std::string& program,
                                       const std::vector<std::string>& args, bool captureOutput) {
  processSpec child;
  child.program = program;
  child.args = args;
  child.outputs = captureOutput ? processSpec::capture::combined : processSpec::capture::discard;
  return runProcess(child);
}

std::size_t usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<std::size_t>(CPU_COUNT(&set));
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<std::size_t>(online) : 1;
}

}  // namespace carve::platform
