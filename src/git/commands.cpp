/*
 * Turns questions about the repository, and the steps of staging and committing, into single git
 * invocations made through the caller's `commandRunner`. Functions that need git's text go through
 * `runCommandOutput`, so they share one form of error. Those for which a particular exit status or
 * a failed run is itself an answer call the runner directly and interpret the result themselves.
 * No state is kept between calls, so each answer holds only for the moment git gave it.
 */
#include "git/commands.h"

#include <optional>

#include "text/ascii.h"
#include "text/repo_path.h"
#include "text/utf8.h"

namespace carve {
namespace {

// `path` as a pathspec that git reads as the path itself, never as a
// pattern: `pages/[id].tsx` must not stand for `pages/d.tsx`.
std::string literalPathspec(const std::string& path) {
  // Whatever follows the prefix is plain path text, so a name that itself starts with `:` is not
  // read as pathspec magic either.
  return ":(literal)" + path;
}

}  // namespace

std::string failureDetail(const platform::processResult& r) {
  const std::string_view output = text::trim(r.output);
  return output.empty() ? r.description : std::string(output);
}

result<std::string> runCommandOutput(platform::commandRunner& runner, const std::string& program,
                                     const std::vector<std::string>& args) {
  platform::processResult r = runner.run(program, args, true);
  if (r.succeeded()) return std::move(r.output);
  std::string command = program + " ";
  // `git` with {"add", "--", "x"} gives "git add -- x"; the first argument takes no separator
  // because `command` already ends in a space.
  for (std::size_t i = 0; i < args.size(); ++i) command += (i == 0 ? "" : " ") + args[i];
  return fail(command + ": " + failureDetail(r));
}

status ensureGitRepo(platform::commandRunner& runner) {
  const platform::processResult r = runner.run("git", {"rev-parse", "--is-inside-work-tree"}, true);
  if (!r.succeeded()) return fail("not in a git repository: " + failureDetail(r));
  // A zero exit is not enough: inside `.git` the command succeeds but prints "false".
  if (text::trim(r.output) != "true") return fail("not in a git repository");
  return {};
}

bool untrackedFilesHidden(platform::commandRunner& runner) {
  const platform::processResult r =
      runner.run("git", {"config", "--get", "status.showUntrackedFiles"}, true);
  if (!r.succeeded()) return false;
  const std::string value = text::asciiLower(text::trim(r.output));
  return value == "no" || value == "false" || value == "off" || value == "0";
}

result<std::vector<std::string>> listUntrackedFiles(platform::commandRunner& runner) {
  if (untrackedFilesHidden(runner)) return std::vector<std::string>{};
  const result<std::string> output =
      runCommandOutput(runner, "git", {"ls-files", "--others", "--exclude-standard"});
  if (!output) return fail(wrapError("failed to list untracked files", output.error()));
  std::vector<std::string> paths;
  const std::string_view all = text::trim(*output);
  std::size_t begin = 0;
  // For "a\n\nb" this takes "a", skips the blank line, then takes "b" up to the end of the text;
  // `begin` then passes the size and the loop stops.
  while (begin < all.size()) {
    std::size_t end = all.find('\n', begin);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view line = text::trim(all.substr(begin, end - begin));
    if (!line.empty()) paths.push_back(unquoteGitPath(line));
    begin = end + 1;
  }
  return paths;
}

result<bool> isTrackedFile(platform::commandRunner& runner, const std::string& path) {
  const platform::processResult r =
      runner.run("git", {"ls-files", "--error-unmatch", "--", literalPathspec(path)}, false);
  // With `--error-unmatch` an untracked path makes git exit nonzero, so that is an answer here and
  // not an error.
  if (r.end == platform::processEnd::failedToStart)
    return fail(wrapError("failed to check tracked status for " + path, error(r.description)));
  return r.succeeded();
}

result<std::string> addWholeFile(platform::commandRunner& runner, const std::string& path) {
  // The `--` keeps git from reading what follows as an option.
  return runCommandOutput(runner, "git", {"add", "--", literalPathspec(path)});
}

result<std::string> stagedDiff(platform::commandRunner& runner) {
  return runCommandOutput(runner, "git", {"diff", "--cached"});
}

status commitStaged(platform::commandRunner& runner, const std::string& message) {
  const result<std::string> committed = runCommandOutput(runner, "git", {"commit", "-m", message});
  if (!committed) return fail(committed.error());
  return {};
}

result<bool> nothingStaged(platform::commandRunner& runner) {
  const platform::processResult r = runner.run("git", {"diff", "--cached", "--quiet"}, true);
  // `--quiet` makes git exit with 1 when there are differences, so `succeeded()` cannot be used: 0
  // gives true, 1 gives false, and 128 falls through to the error.
  if (r.end == platform::processEnd::exited && (r.code == 0 || r.code == 1)) return r.code == 0;
  return fail("git diff --cached --quiet: " + failureDetail(r));
}

std::string unquoteGitPath(std::string_view printed) {
  std::optional<std::string> decoded = text::decodeQuotedPath(printed);
  // An empty decoding also falls back to the printed text, so non-empty input never yields an
  // empty path.
  return decoded && !decoded->empty() ? std::move(*decoded) : std::string(printed);
}

}  // namespace carve
