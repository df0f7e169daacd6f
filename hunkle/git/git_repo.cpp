// Finding the repository, and running git in it with hunkle's pinned
// options (git_repo.h).

#include "hunkle/git/git_repo.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/process.h"
#include "text/ascii.h"
#include "text/utf8.h"

namespace carve::hunkle {
namespace {

// Options that keep the user's configuration out of what git prints.
const std::vector<std::string> pinned = {
    "-c", "core.quotePath=false",          "-c", "color.ui=never",
    "-c", "diff.suppressBlankEmpty=false", "-c", "diff.noprefix=false",
    "-c", "diff.mnemonicPrefix=false",     "-c", "core.fsmonitor=false",
};

platform::processResult runGit(const std::string& directory, const std::vector<std::string>& args,
                               std::optional<std::string> input,
                               const std::string& indexFile = "") {
  platform::processSpec child;
  child.program = "git";
  child.args = pinned;
  child.args.insert(child.args.end(), args.begin(), args.end());
  child.input = std::move(input);
  child.outputs = platform::processSpec::capture::separate;
  child.environment = {{"GIT_OPTIONAL_LOCKS", "0"},
                       {"GIT_LITERAL_PATHSPECS", "1"},
                       {"LC_ALL", "C"},
                       {"GIT_DIFF_OPTS", ""}};
  if (!indexFile.empty()) child.environment.emplace_back("GIT_INDEX_FILE", indexFile);
  child.directory = directory;
  return platform::runProcess(child);
}

std::string joined(const std::vector<std::string>& args) {
  std::string s = "git";
  for (const auto& a : args) s += " " + a;
  return s;
}

// The first line of git's complaint, or how the process ended.
std::string reason(const platform::processResult& r) {
  std::string_view err = text::trim(r.errorOutput);
  if (err.empty()) return r.description;
  return std::string(err.substr(0, err.find('\n')));
}

namespace fs = std::filesystem;

bool isDirectory(const platform::fileSystem& files, const fs::path& path) {
  const auto info = files.info(path.string(), true);
  return info && info->type == platform::fileInfo::kind::directory;
}

// Whether `dir` holds what git requires of a repository directory: object
// and ref directories and a HEAD that is a symbolic ref or an object id.
bool isGitDirectory(const platform::fileSystem& files, const fs::path& dir) {
  if (!isDirectory(files, dir / "objects") || !isDirectory(files, dir / "refs")) return false;
  const std::optional<std::string> content = files.readFile((dir / "HEAD").string());
  if (!content || content->empty()) return false;
  const std::string head = content->substr(0, content->find('\n'));
  if (head.starts_with("ref: refs/")) return true;
  return (head.size() == 40 || head.size() == 64) &&
         head.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Whether the repository's configuration could move the work tree or make the
// repository bare: a `worktree` or `bare = true` setting, or an include.
bool configMayMoveTree(const platform::fileSystem& files, const fs::path& gitDir) {
  const std::optional<std::string> config = files.readFile((gitDir / "config").string());
  if (!config) return files.info((gitDir / "config").string(), false).has_value();
  const std::string s = text::asciiLower(*config);
  if (s.find("worktree") != std::string::npos || s.find("include") != std::string::npos)
    return true;
  for (std::size_t at = s.find("bare"); at != std::string::npos; at = s.find("bare", at + 4)) {
    std::size_t eq = s.find_first_not_of(" \t", at + 4);
    if (eq == std::string::npos || s[eq] != '=') continue;
    std::size_t v = s.find_first_not_of(" \t", eq + 1);
    if (v == std::string::npos || s.compare(v, 5, "false") != 0) return true;
  }
  return false;
}

// Whether a variable that steers git's search for the repository is set.
bool searchIsSteered(const platform::environment& env) {
  for (const char* name :
       {"GIT_DIR", "GIT_WORK_TREE", "GIT_COMMON_DIR", "GIT_CEILING_DIRECTORIES",
        "GIT_DISCOVERY_ACROSS_FILESYSTEM", "GIT_OBJECT_DIRECTORY", "GIT_CONFIG_COUNT"})
    if (env.get(name)) return true;
  if (const auto parameters = env.get("GIT_CONFIG_PARAMETERS")) {
    const std::string s = text::asciiLower(*parameters);
    if (s.find("worktree") != std::string::npos || s.find("bare") != std::string::npos) return true;
  }
  return false;
}

// The top, prefix and state directory of the current directory's work tree,
// found without starting git, in the plain case only: no variable that
// steers git's search is set, the first ".git" above the current directory
// is a repository directory on the same file system, owned by this user and
// with nothing in its configuration that moves the work tree. Anything else
// (a ".git" file, a linked work tree, being inside the repository directory)
// answers nothing and is left to git.
std::optional<std::array<std::string, 3>> plainRepository(const platform::environment& env,
                                                          const platform::fileSystem& files) {
  if (searchIsSteered(env)) return std::nullopt;
  const fs::path cwd = files.currentDirectory();
  if (cwd.empty() || !cwd.is_absolute()) return std::nullopt;
  const auto here = files.info(cwd.string(), true);
  if (!here) return std::nullopt;
  const std::uint32_t user = files.currentUser();
  for (fs::path dir = cwd;; dir = dir.parent_path()) {
    const auto st = files.info(dir.string(), true);
    if (!st || st->device != here->device) return std::nullopt;
    const fs::path dotGit = dir / ".git";
    if (const auto gs = files.info(dotGit.string(), false)) {
      if (gs->type != platform::fileInfo::kind::directory || !isGitDirectory(files, dotGit) ||
          st->owner != user || gs->owner != user || configMayMoveTree(files, dotGit))
        return std::nullopt;
      std::string prefix = cwd.lexically_relative(dir).generic_string();
      if (prefix == ".") prefix.clear();
      if (!prefix.empty()) prefix += '/';
      return std::array<std::string, 3>{dir.string(), prefix, (dotGit / "hunkle").string()};
    }
    if (isGitDirectory(files, dir) || dir == dir.root_path()) return std::nullopt;
  }
}

}  // namespace

std::chrono::milliseconds lockPatience(const platform::environment& env) {
  const std::optional<std::string> value = env.get("HUNKLE_LOCK_TIMEOUT_MS");
  if (!value || value->empty() || value->size() > 8 ||
      value->find_first_not_of("0123456789") != std::string::npos)
    return defaultLockPatience;
  long ms = 0;
  std::from_chars(value->data(), value->data() + value->size(), ms);
  return ms <= 86'400'000 ? std::chrono::milliseconds(ms) : defaultLockPatience;
}

result<gitRepo> gitRepo::open(const platform::environment& env, platform::fileSystem& files) {
  // The index lies beside the state directory, in the work tree's own
  // repository directory, unless the environment names another.
  const auto withIndex = [&env](gitRepo repo) {
    if (!env.get("GIT_INDEX_FILE") && !repo.stateDir_.empty())
      repo.indexFile_ = (fs::path(repo.stateDir_).parent_path() / "index").string();
    repo.lockPatience_ = hunkle::lockPatience(env);
    return repo;
  };
  if (auto plain = plainRepository(env, files))
    return withIndex(
        gitRepo(std::move((*plain)[0]), std::move((*plain)[1]), std::move((*plain)[2]), files));
  std::vector<std::string> args = {"rev-parse", "--show-toplevel", "--show-prefix", "--git-path",
                                   "hunkle"};
  platform::processResult r = runGit("", args, std::nullopt);
  if (!r.succeeded()) {
    std::string why = reason(r);
    return fail(why.starts_with("fatal: ") ? why.substr(7) : why);
  }
  std::string_view out = r.output;
  std::size_t nl = out.find('\n');
  if (nl == std::string_view::npos || out.empty() || out.front() != '/')
    return fail("not inside a git work tree");
  std::string top(out.substr(0, nl));
  std::string_view rest = out.substr(nl + 1);
  std::size_t nl2 = rest.find('\n');
  std::string prefix(rest.substr(0, nl2));
  std::string stateDir;
  if (nl2 != std::string_view::npos) {
    rest.remove_prefix(nl2 + 1);
    fs::path p(std::string(rest.substr(0, rest.find('\n'))));
    if (p.is_relative()) p = fs::path(files.currentDirectory()) / p;
    stateDir = p.lexically_normal().string();
  }
  return withIndex(gitRepo(std::move(top), std::move(prefix), std::move(stateDir), files));
}

status gitRepo::ensureNoOperationInProgress() const {
  struct operation {
    const char* head;
    const char* refusal;
  };
  static constexpr operation operations[] = {
      {"MERGE_HEAD", "a merge is in progress; commit it or run git merge --abort first"},
      {"CHERRY_PICK_HEAD",
       "a cherry-pick is in progress; run git cherry-pick --continue or git cherry-pick --abort "
       "first"},
      {"REVERT_HEAD",
       "a revert is in progress; run git revert --continue or git revert --abort first"},
  };
  // The state directory is git's path for "hunkle", so it lies in the work
  // tree's own repository directory, where git keeps these files too (a
  // linked work tree has its own).
  const fs::path gitDir = fs::path(stateDir_).parent_path();
  for (const operation& op : operations)
    if (files_->info((gitDir / op.head).string(), false)) return fail(op.refusal);
  return {};
}

result<std::string> gitRepo::run(const std::vector<std::string>& args,
                                 std::optional<std::string> input, std::string* warnings) const {
  platform::processResult r = runGit(top_, args, std::move(input));
  if (!r.succeeded()) return fail(joined(args) + ": " + reason(r));
  if (warnings != nullptr) *warnings = std::move(r.errorOutput);
  return std::move(r.output);
}

result<std::string> gitRepo::runOnIndex(const std::string& indexFile,
                                        const std::vector<std::string>& args,
                                        std::optional<std::string> input) const {
  platform::processResult r = runGit(top_, args, std::move(input), indexFile);
  if (!r.succeeded()) return fail(joined(args) + ": " + reason(r));
  return std::move(r.output);
}

result<std::string> gitRepo::runLocked(const std::vector<std::string>& args,
                                       std::optional<std::string> input) const {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + lockPatience_;
  auto pause = milliseconds(10);
  while (true) {
    platform::processResult r = runGit(top_, args, input);
    if (r.succeeded()) return std::move(r.output);
    const std::string& err = r.errorOutput;
    std::size_t at = err.find("index.lock");
    if (at == std::string::npos || err.find("File exists") == std::string::npos)
      return fail(joined(args) + ": " + reason(r));
    const auto now = steady_clock::now();
    if (now >= deadline) {
      std::size_t open = err.rfind('\'', at), close = err.find('\'', at);
      std::string lock = open != std::string::npos && close != std::string::npos
                             ? err.substr(open + 1, close - open - 1)
                             : top_ + "/.git/index.lock";
      return fail(std::string(indexLockedText) + lock + " exists");
    }
    std::this_thread::sleep_for(std::min<steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, milliseconds(250));
  }
}

}  // namespace carve::hunkle
