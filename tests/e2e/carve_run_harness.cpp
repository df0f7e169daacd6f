/*
 * Drives the installed git-carve against a temporary repository and a scripted service, then reads
 * back what the run asked, staged and committed. Both ways of running take their variables from
 * environment(): runIn returns the finished result, while started spawns the program in its own
 * process group and leaves the caller to signal it and call finish. There pid_ ties the steps
 * together, and -1 marks that nothing is left to signal or reap. The strings made by stagedEntries
 * are the input of treeHolds and committedSince, so their layout must change together.
 */
#include "e2e/carve_run_harness.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "json/json.h"

extern char** environ;

namespace carve::testing {

// Finds the prompt by position: the second message of the request, and the second member of that
// message as its text. The JSON input starts after the first blank line, so reordering the members
// breaks the lookup even though the request still parses.
askedAbout whatWasAsked(const std::string& requestBody) {
  askedAbout asked;
  auto doc = json::document::parse(requestBody);
  EXPECT_TRUE(doc.has_value());
  if (!doc) return asked;
  std::string user;
  for (const auto& m : doc->root().members())
    if (m.key == "messages") user = m.val.elements().at(1).members().at(1).val.text();
  const std::string plan = user.substr(user.find("\n\n") + 2);
  auto input = json::document::parse(plan);
  EXPECT_TRUE(input.has_value()) << plan;
  if (!input) return asked;
  for (const auto& m : input->root().members()) {
    if (m.key == "hunks")
      for (const auto& h : m.val.elements()) {
        std::string file, diff;
        for (const auto& f : h.members()) {
          if (f.key == "file") file = f.val.text();
          if (f.key == "diff") diff = f.val.text();
        }
        asked.hunkFiles.insert(file);
        // A diff that opens with "new file mode " but also has a line starting "@@ " is an
        // ordinary hunk, so its file goes to hunkFiles alone.
        if ((diff.starts_with("new file mode ") && diff.find("\n@@ ") == std::string::npos) ||
            diff.starts_with("new symbolic link\n"))
          asked.newFiles.push_back(file);
      }
    if (m.key == "untracked_files")
      for (const auto& p : m.val.elements()) asked.untracked.push_back(p.text());
  }
  return asked;
}

namespace fs = std::filesystem;

treeSnapshot snapshot(const fs::path& root) {
  treeSnapshot files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    // The name is tested at every depth, so the .git of a nested repository is left out too.
    // Recursion has to be turned off before the loop's ++it, which would otherwise step into the
    // directory.
    if (it->path().filename() == ".git") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && !it->is_symlink())
      files[fs::relative(it->path(), root).string()] = readFile(it->path());
  }
  return files;
}

treeSnapshot headTree(const fs::path& repo) {
  if (shell(repo, "git rev-parse -q --verify HEAD >/dev/null && echo yes || true").empty())
    return {};
  scopedTempDir out;
  shell(repo, "git archive --format=tar HEAD | tar -xf - -C '" + out.path().string() + "'");
  return snapshot(out.path());
}

std::vector<std::string> stagedEntries(const fs::path& repo) {
  std::vector<std::string> out;
  // --no-renames turns a rename into a deletion and an addition, so each line has one path;
  // --no-abbrev gives full object ids, which treeHolds compares with those of git ls-tree.
  std::istringstream raw(shell(
      repo, "git diff --cached --raw --no-abbrev --no-renames --ita-invisible-in-index HEAD"));
  for (std::string line; std::getline(raw, line);) {
    std::istringstream fields(line);
    std::string oldMode, newMode, oldOid, newOid, status, path;
    fields >> oldMode >> newMode >> oldOid >> newOid >> status;
    // A tab stands before the path: std::ws skips it and getline takes the rest, so spaces inside
    // the path survive.
    std::getline(fields >> std::ws, path);
    out.push_back(status == "D" ? "0 - " + path : newMode + " " + newOid + " " + path);
  }
  return out;
}

bool treeHolds(const fs::path& repo, const std::string& tree, const std::string& entry) {
  // For "100644 ", a 40-digit id and " a.txt", the path starts at 48, so the id is the path - 8 =
  // 40 characters from 7. For "0 - a.txt" the path starts at 4.
  const std::size_t path = entry.find(' ', entry.find(' ') + 1) + 1;
  const std::string listed =
      shell(repo, "git ls-tree --full-tree " + tree + " -- '" + entry.substr(path) + "'");
  if (entry.starts_with("0 - ")) return listed.empty();
  return listed.starts_with(entry.substr(0, 6)) &&
         listed.find(entry.substr(7, path - 8)) != std::string::npos;
}

bool committedSince(const fs::path& repo, const std::string& since, const std::string& entry) {
  std::istringstream commits(shell(repo, "git rev-list " + since + "..HEAD"));
  for (std::string c; std::getline(commits, c);)
    if (treeHolds(repo, c, entry)) return true;
  return false;
}

std::string jsonString(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string describeDifference(const treeSnapshot& expected, const treeSnapshot& actual) {
  std::string out;
  for (const auto& [path, bytes] : expected) {
    const auto found = actual.find(path);
    if (found == actual.end())
      out += "missing: " + path + "\n";
    else if (found->second != bytes)
      out += "differs: " + path + "\n";
  }
  for (const auto& entry : actual)
    if (!expected.contains(entry.first)) out += "unexpected: " + entry.first + "\n";
  return out;
}

carveSandbox::carveSandbox() : repo_(home_.path() / "repo") {
  fs::create_directories(repo_);
  initRepo(repo_);
}

fs::path carveSandbox::installedBin() {
  return fs::path(CARVE_TEST_PREFIX) / "bin";
}

carveSandbox::variables carveSandbox::environment() const {
  const char* path = std::getenv("PATH");
  // PATH must stay the first entry: child_calls_e2e_test.cpp takes its value with front().
  return {{"PATH", installedBin().string() + ":" + (path ? path : "/usr/bin:/bin")},
          {"DEEPSEEK_API_KEY", "sk-e2e-secret"},
          {"DEEPSEEK_BASE_URL", service_.url()},
          {"SSL_CERT_FILE", standinService::caFile().string()}};
}

platform::processResult carveSandbox::run(std::vector<std::string> args,
                                          const variables& env) const {
  return runIn(repo_, std::move(args), env);
}

platform::processResult carveSandbox::runIn(const fs::path& directory,
                                            std::vector<std::string> args,
                                            const variables& env) const {
  platform::processSpec child;
  child.program = (installedBin() / "git-carve").string();
  child.args = std::move(args);
  child.outputs = platform::processSpec::capture::separate;
  child.directory = directory.string();
  child.environment = environment(env);
  return platform::runProcess(child);
}

carveSandbox::variables carveSandbox::environment(const variables& env) const {
  variables all = environment();
  for (const auto& [name, value] : env) {
    const auto same = [&](const auto& v) { return v.first == name; };
    // Erasing before appending leaves one entry for the name, so the last value in `env` wins; a
    // replaced variable moves to the end.
    std::erase_if(all, same);
    all.emplace_back(name, value);
  }
  return all;
}

carveSandbox::started::started(const carveSandbox& box, std::vector<std::string> args,
                               const variables& env) {
  std::vector<std::string> envStrings;
  const variables overrides = box.environment(env);
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    if (std::ranges::none_of(overrides, [&](const auto& v) { return v.first == name; }))
      envStrings.push_back(entry);
  }
  for (const auto& [name, value] : overrides) envStrings.push_back(name + "=" + value);
  std::vector<std::string> command{(installedBin() / "git-carve").string()};
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  // The pointers refer to the strings' own buffers, so both vectors of strings must be complete by
  // now and outlive the spawn.
  for (auto& a : command) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order added, so the output files are opened before the change of
  // directory.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (outputs_.path() / "stdout").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (outputs_.path() / "stderr").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, box.repo().c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // As a shell leaves a foreground job: its own group, signals at their
  // defaults and none blocked.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, sig);
  // Group 0 means a new group whose id is the child's pid, which is what lets kill(-pid_) reach
  // it.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const int rc = posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number instead of setting errno, and pid_ is unspecified after a
  // failure, hence the reset.
  if (rc != 0) {
    pid_ = -1;
    startFailure_ = std::string("cannot start git-carve: ") + std::strerror(rc);
  }
}

// The body runs before outputs_ is destroyed, so git-carve is dead and reaped before its output
// directory goes.
carveSandbox::started::~started() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

void carveSandbox::started::signalGroup(int signal) const {
  if (pid_ > 0) kill(-pid_, signal);
}

platform::processResult carveSandbox::started::finish(std::chrono::seconds limit) {
  platform::processResult r;
  if (pid_ <= 0) {
    r.description = startFailure_.empty() ? "already finished" : startFailure_;
    return r;
  }
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + limit;
  pid_t done = 0;
  // waitpid returns 0 while the child runs and is asked before the clock, so even a zero limit
  // collects a child that has already ended.
  while ((done = waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (done < 0) {
    r.description = std::string("waitpid: ") + std::strerror(errno);
  } else if (done == 0) {
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    r.description = "git-carve did not end within " + std::to_string(limit.count()) + " s";
  } else if (WIFSIGNALED(status)) {
    r.end = platform::processEnd::signaled;
    r.code = WTERMSIG(status);
    r.description = "killed by signal " + std::to_string(r.code);
  } else {
    r.end = platform::processEnd::exited;
    r.code = WEXITSTATUS(status);
    if (r.code != 0) r.description = "exit status " + std::to_string(r.code);
  }
  // Once reaped, the pid may be given to another process; the reset keeps the destructor and
  // signalGroup from hitting it and makes a second finish return "already finished".
  pid_ = -1;
  r.output = readFile(outputs_.path() / "stdout");
  r.errorOutput = readFile(outputs_.path() / "stderr");
  return r;
}

void carveSandbox::modelAnswers(std::string_view content) {
  service_.setReplies(R"([{"status": 200, "content": )" + jsonString(content) + "}]");
}

}  // namespace carve::testing
