// Finding the repository (a plain ".git" directory found here, any other
// layout asked of git), the lock patience the environment gives, and the
// check for a merge, cherry-pick or revert in progress (git_repo.h).

#include "hunkle/git/git_repo.h"

#include <array>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <memory>

#include "hunkle/git/git_process.h"
#include "text/ascii.h"

namespace carve::hunkle {
namespace {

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
  return (head.size() == 40 || head.size() == 64) && text::isLowerHex(head);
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
    repo.owned_ = std::make_shared<const gitProcess>(repo.top_, repo.lockPatience_);
    repo.commands_ = repo.owned_.get();
    return repo;
  };
  if (auto plain = plainRepository(env, files))
    return withIndex(
        gitRepo(std::move((*plain)[0]), std::move((*plain)[1]), std::move((*plain)[2]), files));
  std::vector<std::string> args = {"rev-parse", "--show-toplevel", "--show-prefix", "--git-path",
                                   "hunkle"};
  // Run directly, in the current directory: no top is known to run in yet.
  platform::processResult r = runPinnedGit("", args, std::nullopt);
  if (!r.succeeded()) {
    std::string why = firstComplaint(r);
    return fail(fatalReason(why).value_or(why));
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

}  // namespace carve::hunkle
