// Running git and other programs: the repository queries and the commands
// that stage and commit.
//
// `runCommandOutput` is the one way the rest of git-carve runs a program and
// turns its failure into an error that names the command and says why it
// failed: the trimmed combined output, or when the program printed nothing,
// the platform's description ("exit status 3"). The repository queries run
// git in the current directory through the same `commandRunner`, so tests can
// replace git with a recording fake.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "platform/process.h"

namespace carve {

// Why a child failed: its combined output, trimmed, or the platform's
// description of the failure when that output is blank.
std::string failureDetail(const platform::processResult& r);

// Runs `program` with `args` (stdin from the null device) and returns its
// combined output, whole and untrimmed. When the program fails to start or
// ends unsuccessfully, fails with "<program> <args joined by single spaces>:
// <failure detail>", `program` exactly as given and each argument longer
// than 200 bytes cut to its start and "…(N bytes)", so that a long commit
// message or a selection from the model does not fill the terminal.
result<std::string> runCommandOutput(platform::commandRunner& runner, const std::string& program,
                                     const std::vector<std::string>& args);

// Succeeds when the current directory is inside a git work tree. Fails with
// "not in a git repository: <failure detail>" when git cannot be started or
// ends unsuccessfully, and with "not in a git repository" when git answers
// anything but "true" (inside .git, in a bare repository).
status ensureGitRepo(platform::commandRunner& runner);

// Whether the repository hides untracked files from `git status`
// (status.showUntrackedFiles set to no, false, off or 0), as a home folder
// kept in git does. An unset key or a failing git counts as "not hidden".
bool untrackedFilesHidden(platform::commandRunner& runner);

// A name that is not offered to the model (an untracked file, or a tracked
// one whose changes are left out), and why: it could not be committed under
// the name the model would see and give back.
struct leftOutName {
  enum class reason {
    whiteSpaceAtEnd,   // trimming would change it: another file's name, or none
    notUTF8,           // the model would see U+FFFD in it
    nestedRepository,  // a repository of its own, not a submodule: git would
                       // record a gitlink that no .gitmodules entry explains
  };
  std::string path;  // the real bytes; a nested repository with its final '/'
  reason why;
  bool tracked = false;  // a tracked file whose changes are not offered
};

struct untrackedFiles {
  std::vector<std::string> paths;    // offered, in git's order
  std::vector<leftOutName> leftOut;  // in git's order
};

// The files git neither tracks nor ignores, in git's order, as repository
// paths; names git prints in its C-quoted form are decoded to their real
// bytes, and only a line feed (or a carriage return and a line feed) ends a
// name. Names with white space at an end, names that are not UTF-8 and
// nested repositories (which git lists as "dir/") are left out of `paths`
// and listed in `leftOut`. None when the repository hides untracked files:
// then git is not asked for them. Fails with "failed to list untracked
// files: <runner error>".
result<untrackedFiles> listUntrackedFiles(platform::commandRunner& runner);

// Whether git tracks `path` (any unsuccessful end of git counts as "no").
// The path is given to git as a literal pathspec, ":(literal)PATH", so a name
// holding `*`, `?` or `[` never matches other files.
// Fails with "failed to check tracked status for <path>: <description>" only
// when git cannot be started.
result<bool> isTrackedFile(platform::commandRunner& runner, const std::string& path);

// Stages the whole of `path` with `git add -- :(literal)<path>`, so that a
// name like `pages/[id].tsx` stages that file alone. Returns the command's
// output; fails with the runner's error.
result<std::string> addWholeFile(platform::commandRunner& runner, const std::string& path);

// What is staged, as `git diff --cached` prints it (standard error included):
// blank when nothing is. Fails with the runner's error.
result<std::string> stagedDiff(platform::commandRunner& runner);

// Records what is staged as a commit with `message`, line feeds included:
// as the one argument of `git commit -m`, or, when it is longer than
// `longestMessageArgument`, through a private temporary file with
// `git commit -F FILE`, removed again once git has ended. Fails with the
// runner's error, or "cannot write a temporary file in DIR: REASON".
status commitStaged(platform::commandRunner& runner, const std::string& message);

// The longest message passed to git as an argument: well below the 128 KiB
// that Linux allows one argument, with room left beside it in the whole
// argument list and environment.
inline constexpr std::size_t longestMessageArgument = 100 * 1024;

// Whether `program` with `args` is a commit that commitStaged starts.
bool isCommitCommand(std::string_view program, const std::vector<std::string>& args);

// Whether nothing is staged: the index records exactly the tree of HEAD (or,
// while the branch has no commit yet, no file at all), as the exit status of
// `git diff --cached --quiet` tells; warnings git prints do not count. Fails
// with "git diff --cached --quiet: <failure detail>" when git cannot say.
result<bool> nothingStaged(platform::commandRunner& runner);

// The real bytes of a path git printed in its quoted form: a name that begins
// and ends with a double quote, holding the escapes \a \b \t \n \v \f \r \"
// \\ and three octal digits. Any other text, or a quoted form that does not
// decode cleanly, comes back unchanged.
std::string unquoteGitPath(std::string_view printed);

}  // namespace carve
