/*
 * Gives tests scratch directories, git repositories and a controlled process environment. The
 * scoped types change state in their constructor and undo it in their destructor; the current
 * directory and environment belong to the whole process, so nested scopes must end in reverse
 * order. The git set-up has to run before repositories are made, because the shell commands
 * inherit its variables.
 */
#include "support/test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace carve::testing {

namespace fs = std::filesystem;

scopedTempDir::scopedTempDir() {
  std::string templ = (fs::temp_directory_path() / "carve-test-XXXXXX").string();
  char* made = mkdtemp(templ.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  // Resolves symbolic links, so the path compares equal to what programs run inside the directory
  // report as their current directory.
  path_ = fs::canonical(made);
}

scopedTempDir::~scopedTempDir() {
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
  const char* old = std::getenv(name_.c_str());
  // Remembers whether the variable existed, since one set to "" must be restored as empty, not
  // unset.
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
  // The newline before the brace closes the group even if the script ends in a comment or without
  // a semicolon.
  const std::string cmd = "cd '" + dir.string() + "' && { " + script + "\n}";
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "popen failed for: " << script;
    return {};
  }
  std::string out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  // This is a wait status, not the bare exit code: exit 1 shows as 256.
  const int rc = pclose(pipe);
  if (rc != 0) ADD_FAILURE() << "shell script failed (" << rc << "): " << script << "\n" << out;
  return out;
}

void initRepo(const fs::path& dir) {
  shell(dir,
        "git init -q -b main . && git config user.name 'Test User' && "
        "git config user.email test@example.invalid && git config commit.gpgsign false");
}

void initTestGitEnvironment() {
  static const fs::path globalConfig = [] {
    const fs::path p =
        fs::temp_directory_path() / ("carve-test-gitconfig-" + std::to_string(getpid()));
    writeFile(p, "");
    return p;
  }();
  setenv("GIT_CONFIG_GLOBAL", globalConfig.c_str(), 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  // Fixed dates keep commit ids the same from run to run for equal content and identity.
  setenv("GIT_AUTHOR_DATE", "2026-01-01T00:00:00Z", 1);
  setenv("GIT_COMMITTER_DATE", "2026-01-01T00:00:00Z", 1);
}

std::string withoutStatusLines(const std::string& screen) {
  constexpr std::string_view erase = "\r\x1b[K";
  std::string out;
  std::size_t pos = 0;
  // Keeps the text before each erase and skips a status line up to, but not including, the next \r
  // or \n, so a following erase is still found. "a\r\x1b[KCommitting 1\r\x1b[Kb" becomes "ab".
  // Without a line end, min() turns npos into the end of the text.
  for (std::size_t at = screen.find(erase); at != std::string::npos; at = screen.find(erase, pos)) {
    out.append(screen, pos, at - pos);
    pos = at + erase.size();
    const std::string_view rest = std::string_view(screen).substr(pos);
    if (rest.starts_with("Asking the model ") || rest.starts_with("Committing "))
      pos = std::min(screen.size(), screen.find_first_of("\r\n", pos));
  }
  return out + screen.substr(pos);
}

}  // namespace carve::testing
