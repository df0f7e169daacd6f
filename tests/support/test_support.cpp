/*
 * Gives tests scoped process state, small file and shell helpers, and git repositories cut off
 * from the user's own configuration. Each scoped object records the old state when built and puts
 * it back when destroyed, so nested ones unwind in reverse order. The git settings are written
 * into this process's environment, which commands run through the shell helper inherit, so they
 * have to be made before the first git command. Failures in the shell helper and the clock wait
 * are recorded as test failures, not thrown, and the caller carries on.
 */
#include "support/test_support.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace carve::testing {

namespace fs = std::filesystem;

scopedTempDir::scopedTempDir() {
  // mkdtemp replaces the X characters in place, so it needs a writable string.
  std::string templ = (fs::temp_directory_path() / "carve-test-XXXXXX").string();
  char* made = mkdtemp(templ.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  // Resolves symbolic links in the temporary directory's own path, so that it compares equal to a
  // path a tool reports after resolving it.
  path_ = fs::canonical(made);
}

scopedTempDir::~scopedTempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

scopedChdir::scopedChdir(const fs::path& dir) : previous_(fs::current_path()) {
  fs::current_path(dir);
}

scopedChdir::~scopedChdir() {
  std::error_code ec;
  fs::current_path(previous_, ec);
}

scopedEnv::scopedEnv(std::string name, const char* value) : name_(std::move(name)) {
  // The old value is copied before the variable changes, because setenv or unsetenv may invalidate
  // the pointer from getenv. hadValue_ keeps a variable that was set but empty apart from one that
  // was unset.
  const char* old = std::getenv(name_.c_str());
  hadValue_ = old != nullptr;
  if (hadValue_) previous_ = old;
  if (value == nullptr)
    unsetenv(name_.c_str());
  else
    setenv(name_.c_str(), value, 1);
}

scopedEnv::~scopedEnv() {
  if (hadValue_)
    setenv(name_.c_str(), previous_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

void writeFile(const fs::path& p, std::string_view bytes) {
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string shell(const fs::path& dir, const std::string& script) {
  // The script runs only if the cd succeeds. The newline before the closing brace ends the
  // script's last command even when that line is a comment. `dir` stands in single quotes, so it
  // must not contain one.
  const std::string cmd = "cd '" + dir.string() + "' && { " + script + "\n}";
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "popen failed for: " << script;
    return {};
  }
  std::string out;
  std::array<char, 4096> buf;
  // Reads to the end before pclose, so the script can neither block on a full pipe nor be cut off
  // while writing.
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  const int rc = pclose(pipe);
  // rc is a wait status, not the plain exit code: a script that exits with 1 is reported as 256.
  if (rc != 0) ADD_FAILURE() << "shell script failed (" << rc << "): " << script << "\n" << out;
  return out;
}

void initRepo(const fs::path& dir) {
  shell(dir,
        "git init -q -b main . && git config user.name 'Test User' && "
        "git config user.email test@example.invalid && git config commit.gpgsign false");
}

void initTestGitEnvironment() {
  // Made on the first call only; the process id in the name keeps test processes running side by
  // side apart.
  static const fs::path globalConfig = [] {
    const fs::path p =
        fs::temp_directory_path() / ("carve-test-gitconfig-" + std::to_string(getpid()));
    writeFile(p, "");
    return p;
  }();
  setenv("GIT_CONFIG_GLOBAL", globalConfig.c_str(), 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  // Fixed dates make commit hashes repeatable for the same content, parents, identity and message.
  setenv("GIT_AUTHOR_DATE", "2026-01-01T00:00:00Z", 1);
  setenv("GIT_COMMITTER_DATE", "2026-01-01T00:00:00Z", 1);
}

std::string withoutStatusLines(const std::string& screen) {
  constexpr std::string_view erase = "\r\x1b[K";
  std::string out;
  std::size_t pos = 0;
  // Copies the text before each erase and drops the erase itself. With E for the erase,
  // "aECommitting 1 of 2Eb" becomes "ab".
  for (std::size_t at = screen.find(erase); at != std::string::npos; at = screen.find(erase, pos)) {
    out.append(screen, pos, at - pos);
    pos = at + erase.size();
    const std::string_view rest = std::string_view(screen).substr(pos);
    // The status text is skipped up to the next carriage return or line feed, which stays. If
    // neither follows, find_first_of gives npos and the min turns it into the end of the screen,
    // so the final substr does not throw.
    if (rest.starts_with("Asking the model ") || rest.starts_with("Committing "))
      pos = std::min(screen.size(), screen.find_first_of("\r\n", pos));
  }
  return out + screen.substr(pos);
}

namespace {

long long nanoseconds(const struct timespec& t) {
  return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

// The latest modification or inode change of a file in the work tree.
long long lastChange(const std::filesystem::path& top) {
  long long last = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(top, ec);
       it != std::filesystem::end(it); it.increment(ec)) {
    // In a linked work tree .git is a plain file, so there is a directory to stay out of only in
    // the other case.
    if (it->path().filename() == ".git") {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    // lstat takes a symbolic link's own times, so a dangling link still counts.
    if (lstat(it->path().c_str(), &st) != 0) continue;
    // The inode change time also catches a chmod, or a file whose modification time was set back.
    last = std::max({last, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)});
  }
  return last;
}

}  // namespace

void settleClock(const std::filesystem::path& top) {
  // Taken once, so nothing in the work tree may change while the loop waits.
  const long long last = lastChange(top);
  // Beside hunkle's state, whose clock file the preview writes.
  const std::filesystem::path probe = top / ".git" / "clock-probe";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (true) {
    writeFile(probe, "");
    struct stat st {};
    const bool read = stat(probe.c_str(), &st) == 0;
    // The probe is stamped by the file system itself, whose times can lag behind the system clock.
    // An equal stamp is still the same tick, hence strictly greater.
    if (read && nanoseconds(st.st_mtim) > last) break;
    if (!read || std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the file system's clock did not pass the work tree's last change";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::error_code ec;
  std::filesystem::remove(probe, ec);
}

}  // namespace carve::testing
