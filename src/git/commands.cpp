/*
 * Runs git through the given runner and turns its output and exit state into results. Commands
 * wanted for their output or effect go through runCommandOutput, which makes an error naming the
 * command on failure; queries whose exit state is part of the answer call the runner themselves.
 * Names read from git are unquoted and then checked before they are offered, and paths handed back
 * to git become literal pathspecs. commitStaged takes what is in the index, so files must be
 * staged before it.
 */
#include "git/commands.h"

#include <optional>

#include "platform/temporary_file.h"
#include "text/ascii.h"
#include "text/excerpt.h"
#include "text/repo_path.h"
#include "text/split.h"
#include "text/utf8.h"

namespace carve {
namespace {

// `path` as a pathspec that git reads as the path itself, never as a
// pattern: `pages/[id].tsx` must not stand for `pages/d.tsx`.
std::string literalPathspec(const std::string& path) {
  // The `--` in the callers only ends the options; wildcards after it would still be active
  // without this prefix.
  return ":(literal)" + path;
}

// Why a name git listed as untracked cannot be offered, if it cannot. git
// lists a directory, with its final '/', only when it is a repository of its
// own; a submodule is tracked and never listed.
std::optional<leftOutName::reason> notOffered(std::string_view path) {
  // Tested first, so a nested repository is reported as such even when its name could not be shown
  // either.
  if (path.ends_with('/')) return leftOutName::reason::nestedRepository;
  // Every reason other than notUTF8 is reported as white space at the end, so a new kind of
  // unshownName needs its own case here.
  if (const std::optional<text::unshownName> why = text::whyNameUnshown(path))
    return *why == text::unshownName::notUTF8 ? leftOutName::reason::notUTF8
                                              : leftOutName::reason::whiteSpaceAtEnd;
  return std::nullopt;
}

}  // namespace

std::string failureDetail(const platform::processResult& r) {
  const std::string_view output = text::trim(r.output);
  // What the command printed comes first; the runner's description stands in when it printed
  // nothing but white space.
  return output.empty() ? r.description : std::string(output);
}

result<std::string> runCommandOutput(platform::commandRunner& runner, const std::string& program,
                                     const std::vector<std::string>& args) {
  platform::processResult r = runner.run(program, args, true);
  // The output is handed over untrimmed, so a diff keeps its final newline.
  if (r.succeeded()) return std::move(r.output);
  std::string command = program + " ";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i != 0) command += ' ';
    // An argument can be a whole commit message, so the error carries an excerpt of each.
    command += text::excerpt(args[i]);
  }
  return fail(command + ": " + failureDetail(r));
}

status ensureGitRepo(platform::commandRunner& runner) {
  const platform::processResult r = runner.run("git", {"rev-parse", "--is-inside-work-tree"}, true);
  if (!r.succeeded()) return fail("not in a git repository: " + failureDetail(r));
  // Inside a `.git` directory git succeeds but prints "false", so the exit state alone does not
  // settle it.
  if (text::trim(r.output) != "true") return fail("not in a git repository");
  return {};
}

bool untrackedFilesHidden(platform::commandRunner& runner) {
  const platform::processResult r =
      runner.run("git", {"config", "--get", "status.showUntrackedFiles"}, true);
  // git also fails when the setting is absent, which means that untracked files are shown.
  if (!r.succeeded()) return false;
  const std::string value = text::asciiLower(text::trim(r.output));
  return value == "no" || value == "false" || value == "off" || value == "0";
}

result<untrackedFiles> listUntrackedFiles(platform::commandRunner& runner) {
  // `git ls-files` does not heed this setting, so it is applied here, as an empty list and not an
  // error.
  if (untrackedFilesHidden(runner)) return untrackedFiles{};
  const result<std::string> output =
      runCommandOutput(runner, "git", {"ls-files", "--others", "--exclude-standard"});
  if (!output) return fail(wrapError("failed to list untracked files", output.error()));
  untrackedFiles files;
  for (std::string_view line : text::splitTerminated(*output, '\n')) {
    // git quotes control characters in names, so a bare carriage return here belongs to the line
    // ending.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    // Unquoting comes before the check, which must see the name's real bytes and its final '/'.
    std::string path = unquoteGitPath(line);
    if (const std::optional<leftOutName::reason> why = notOffered(path))
      files.leftOut.push_back({std::move(path), *why});
    else
      files.paths.push_back(std::move(path));
  }
  return files;
}

result<bool> isTrackedFile(platform::commandRunner& runner, const std::string& path) {
  const platform::processResult r =
      runner.run("git", {"ls-files", "--error-unmatch", "--", literalPathspec(path)}, false);
  // `--error-unmatch` makes git fail for an untracked path, so failure is normally the answer
  // "no"; only a git that did not start gives an error.
  if (r.end == platform::processEnd::failedToStart)
    return fail(wrapError("failed to check tracked status for " + path, error(r.description)));
  return r.succeeded();
}

result<std::string> addWholeFile(platform::commandRunner& runner, const std::string& path) {
  return runCommandOutput(runner, "git", {"add", "--", literalPathspec(path)});
}

result<std::string> stagedDiff(platform::commandRunner& runner) {
  return runCommandOutput(runner, "git", {"diff", "--cached"});
}

status commitStaged(platform::commandRunner& runner, const std::string& message) {
  if (message.size() <= longestMessageArgument) {
    const result<std::string> committed =
        runCommandOutput(runner, "git", {"commit", "-m", message});
    if (!committed) return fail(committed.error());
    return {};
  }
  // Linux refuses a longer argument ("Argument list too long").
  const result<platform::temporaryFile> file =
      platform::temporaryFile::create("git-carve-message-", message);
  if (!file) return fail(file.error());
  // `file` stays in scope until git has ended, so the message is there while git reads it.
  const result<std::string> committed =
      runCommandOutput(runner, "git", {"commit", "-F", file->path()});
  if (!committed) return fail(committed.error());
  return {};
}

bool isCommitCommand(std::string_view program, const std::vector<std::string>& args) {
  // These are the two argument shapes that commitStaged builds; a change to either must be made in
  // both places. A fourth argument, as in `commit --amend -m text`, gives false.
  return program == "git" && args.size() == 3 && args[0] == "commit" &&
         (args[1] == "-m" || args[1] == "-F");
}

result<bool> nothingStaged(platform::commandRunner& runner) {
  const platform::processResult r = runner.run("git", {"diff", "--cached", "--quiet"}, true);
  // With `--quiet`, 0 means no staged difference and 1 means some. Other codes, such as 128, are
  // failures, and the code counts only when the process exited by itself.
  if (r.end == platform::processEnd::exited && (r.code == 0 || r.code == 1)) return r.code == 0;
  return fail("git diff --cached --quiet: " + failureDetail(r));
}

std::string unquoteGitPath(std::string_view printed) {
  std::optional<std::string> decoded = text::decodeQuotedPath(printed);
  // When decoding gives nothing or an empty name, the printed text is kept, so a line that is not
  // empty never becomes an empty path.
  return decoded && !decoded->empty() ? std::move(*decoded) : std::string(printed);
}

}  // namespace carve
