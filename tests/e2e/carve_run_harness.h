// A temporary repository beside a stand-in model service, for end-to-end
// runs of the installed git-carve with the installed hunkle on PATH.
//
// It checks what "nothing lost" means for a run: the bytes of every file of
// the working tree (`snapshot`), the tree that HEAD records (`headTree`,
// exported by git itself, so no conversion of ours sits in between) and the
// repository's status. The service's certificate authority and base URL are
// passed to each run; no real network is used.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "support/standin_service.h"
#include "support/test_support.h"

namespace carve::testing {

// Every regular file below a directory (outside .git), by its path relative
// to that directory, with its bytes.
using treeSnapshot = std::map<std::string, std::string>;

// The files of the hunks, the new files shown as objects and the untracked
// paths that a request to the model asked about, read from its body.
struct askedAbout {
  std::set<std::string> hunkFiles;
  std::vector<std::string> untracked;
  // The files of the objects that show a new file with its opening lines,
  // in the order sent.
  std::vector<std::string> newFiles;
};
askedAbout whatWasAsked(const std::string& requestBody);

treeSnapshot snapshot(const std::filesystem::path& root);

// The files that the tree of HEAD in `repo` holds, exactly as git exports
// them; empty when there is no commit yet.
treeSnapshot headTree(const std::filesystem::path& repo);

// "MODE OID PATH" of every entry the index of `repo` holds other than HEAD
// ("0 - PATH" for a staged deletion; an intent-to-add entry is none).
std::vector<std::string> stagedEntries(const std::filesystem::path& repo);

// Whether the tree-ish `tree` holds `entry`, one of stagedEntries ("0 -
// PATH": holds no PATH).
bool treeHolds(const std::filesystem::path& repo, const std::string& tree,
               const std::string& entry);

// Whether a commit after `since`, up to HEAD, holds `entry` (treeHolds).
bool committedSince(const std::filesystem::path& repo, const std::string& since,
                    const std::string& entry);

// `s` as a JSON string literal (quotes, backslashes and control characters
// escaped).
std::string jsonString(std::string_view s);

// One line per differing path ("only in working tree: a", "differs: b"), for
// failure messages; empty when the two are equal.
std::string describeDifference(const treeSnapshot& expected, const treeSnapshot& actual);

class carveSandbox {
 public:
  using variables = std::vector<std::pair<std::string, std::string>>;

  // Makes `repo` (an empty repository, see initRepo) and starts the service.
  carveSandbox();

  const std::filesystem::path& repo() const { return repo_; }
  const std::filesystem::path& home() const { return home_.path(); }
  standinService& service() { return service_; }

  // The environment of a run: PATH with the installed programs first, the
  // key, the service's base URL and certificate authority.
  variables environment() const;

  // Runs the installed git-carve in the repository, stdout and stderr apart;
  // `env` replaces or adds variables of environment().
  platform::processResult run(std::vector<std::string> args = {}, const variables& env = {}) const;
  // The same, from `directory` (a subdirectory of the repository, say).
  platform::processResult runIn(const std::filesystem::path& directory,
                                std::vector<std::string> args = {},
                                const variables& env = {}) const;

  // Starts the installed git-carve as run() does, but in a process group of
  // its own, as a shell starts a job in the foreground: a signal sent to the
  // group reaches git-carve and every child it runs, and nothing else.
  class started {
   public:
    started(const carveSandbox& box, std::vector<std::string> args, const variables& env);
    ~started();  // a run still going is killed
    started(const started&) = delete;
    started& operator=(const started&) = delete;

    // Sends `signal` to the whole group, as a terminal does on Ctrl-C.
    void signalGroup(int signal) const;
    // Waits for git-carve to end and returns how it ended with its outputs
    // apart. After `limit` the group is killed and the result is a failure
    // to start whose description says that it did not end.
    platform::processResult finish(std::chrono::seconds limit = std::chrono::seconds(120));

   private:
    pid_t pid_ = -1;
    std::string startFailure_;
    scopedTempDir outputs_;
  };

  // Scripts the model's answer: a reply whose message content is `content`.
  void modelAnswers(std::string_view content);

  static std::filesystem::path installedBin();

 private:
  // environment() with `env` replacing or adding variables.
  variables environment(const variables& env) const;

  scopedEnv noProxy1_{"HTTPS_PROXY", nullptr}, noProxy2_{"https_proxy", nullptr};
  scopedEnv noKey_{"DEEPSEEK_API_KEY", nullptr}, noKeyCmd_{"DEEPSEEK_API_KEY_CMD", nullptr};
  scopedTempDir home_;
  std::filesystem::path repo_;
  standinService service_;
};

}  // namespace carve::testing
