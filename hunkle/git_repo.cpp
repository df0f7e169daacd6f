/*
 * Runs git for one work tree and turns its exit and messages into results. Opening asks git for
 * the tree's top, the current prefix and the state directory; commands after that run from the
 * top, so paths under the prefix must carry it. Every call goes through one helper that pins
 * configuration and environment, and the parsing of output and error text relies on that. Commands
 * that may meet a held index lock have a variant that waits and tries again.
 */
#include "hunkle/git_repo.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/process.h"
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
                               std::optional<std::string> input) {
  platform::processSpec spec;
  spec.program = "git";
  // The "-c" options belong to git itself, so they must come before the subcommand that starts
  // `args`.
  spec.args = pinned;
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.input = std::move(input);
  spec.outputs = platform::processSpec::capture::separate;
  // Literal pathspecs make a name such as "a*" stand for itself alone. The C locale keeps messages
  // in English, which open and runLocked search for fixed words.
  spec.environment = {{"GIT_OPTIONAL_LOCKS", "0"},
                      {"GIT_LITERAL_PATHSPECS", "1"},
                      {"LC_ALL", "C"},
                      {"GIT_DIFF_OPTS", ""}};
  spec.directory = directory;
  return platform::runProcess(spec);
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

}  // namespace

result<gitRepo> gitRepo::open() {
  // The answers come one to a line in the order asked: top, prefix, state directory. At the top of
  // the tree the prefix line is empty but still there, so the third line keeps its place.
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
    std::filesystem::path p(std::string(rest.substr(0, rest.find('\n'))));
    std::error_code ec;
    // git may answer with a path relative to the current directory, while later commands run from
    // the top, so it is made absolute here.
    if (p.is_relative()) p = std::filesystem::current_path(ec) / p;
    stateDir = p.lexically_normal().string();
  }
  return gitRepo(std::move(top), std::move(prefix), std::move(stateDir));
}

result<std::string> gitRepo::run(const std::vector<std::string>& args,
                                 std::optional<std::string> input, std::string* warnings) const {
  platform::processResult r = runGit(top_, args, std::move(input));
  if (!r.succeeded()) return fail(joined(args) + ": " + reason(r));
  if (warnings != nullptr) *warnings = std::move(r.errorOutput);
  return std::move(r.output);
}

result<std::string> gitRepo::runLocked(const std::vector<std::string>& args,
                                       std::optional<std::string> input) const {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + seconds(5);
  auto pause = milliseconds(10);
  while (true) {
    // `input` is copied for each attempt, not moved as in run, because a retry must send the same
    // bytes again.
    platform::processResult r = runGit(top_, args, input);
    if (r.succeeded()) return std::move(r.output);
    const std::string& err = r.errorOutput;
    std::size_t at = err.find("index.lock");
    // Only a lock file that already exists is worth waiting for; any other failure is returned at
    // once.
    if (at == std::string::npos || err.find("File exists") == std::string::npos)
      return fail(joined(args) + ": " + reason(r));
    // Tested after a failed attempt, so the command runs at least once.
    if (steady_clock::now() >= deadline) {
      // Takes the quoted path around the match: from "'/r/.git/index.lock': File exists" it gets
      // /r/.git/index.lock. The usual place is named when the quotes are not found.
      std::size_t open = err.rfind('\'', at), close = err.find('\'', at);
      std::string lock = open != std::string::npos && close != std::string::npos
                             ? err.substr(open + 1, close - open - 1)
                             : top_ + "/.git/index.lock";
      return fail("the index is locked: " + lock + " exists");
    }
    std::this_thread::sleep_for(pause);
    // The pauses run 10, 20, 40, 80, 160 and then 250 ms.
    pause = std::min(pause * 2, milliseconds(250));
  }
}

}  // namespace carve::hunkle
