// Test harness for hunkle: a temporary git repository, a way to run git and
// the real hunkle program in it (exit status, stdout and stderr kept apart),
// the preview decoded into plain records, the index read entry by entry and
// blob by blob, and a snapshot of the working tree (bytes, modes, mtimes) to
// prove that hunkle never writes there.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "support/test_support.h"

namespace carve::hunkletest {

namespace fs = std::filesystem;

// How one program run ended. `exitCode` is -1 when the program did not exit
// normally (killed, or not started); `err` then holds the description.
struct runResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs `args[0]` (a bare name looked up on PATH, or a path) with the given
// arguments in `dir`, extra environment variables and optional stdin text.
runResult runProgram(const std::vector<std::string>& args, const fs::path& dir,
                     const std::vector<std::pair<std::string, std::string>>& env = {},
                     const std::optional<std::string>& input = std::nullopt);

// One object of `hunkle preview --all --json`: the members it prints
// (`file`, `anchor`, `lines`: "NAME:1-K" for a hunk of K changed rows, empty
// for a whole-file object; `diff`) and what its diff text
// tells: the numbers of git's hunk header, the function text after it, the
// counts of changed rows, the mode rows of a mode change, and whether the
// text was cut.
struct previewItem {
  // `lines`: the selection of all the hunk's rows ("NAME:1-K"), whether the
  // preview showed it or not; `shownLines`: the member as printed.
  std::string file, anchor, lines, diff, shownLines;
  std::string function, oldMode, newMode;
  bool wholeFile = false, truncated = false;
  bool staged = false;     // a change left staged ("staged": true), its diff HEAD -> index
  bool wasStaged = false;  // staged before, listed as the run carves it ("was_staged": true)
  bool outside = false;    // staged outside the current directory ("outside": true)
  bool newFile = false;    // an untracked file, shown with its opening lines
  std::string note;
  long oldStart = 0, oldCount = 0, newStart = 0, newCount = 0, added = 0, removed = 0;
  std::string raw;  // the object's exact JSON text
};

// Decodes a preview: an array of objects with the documented members.
// Returns the error text of the first fault (not an array, a member missing
// or of the wrong type, an unknown member, a diff whose rows are not
// numbered as documented).
result<std::vector<previewItem>> parsePreview(std::string_view json);

// One row of a preview hunk's `diff`: kind ' ', '-', '+' or '\\' (the "no
// newline" row, or the note of rows left out), its label (the line number
// the hunk header gives it: worktree number for ' ' and '+', BASE number for
// '-'; 0 for '\\'), for '-' and '+' its number among the hunk's changed rows
// as printed, and its text without the terminating '\n'.
struct diffRow {
  char kind = ' ';
  long label = 0;
  long row = 0;
  std::string text;
};

// The rows of a `diff` text after its "@@" header line (rows before the
// header, such as "new file mode 100644", are skipped); an error names the
// first row that does not have the documented form.
result<std::vector<diffRow>> parseDiffRows(std::string_view diff);

// One stage-0 (or other) entry of the index.
struct indexEntry {
  std::string mode, oid;
  int stage = 0;
  bool operator==(const indexEntry&) const = default;
};

void PrintTo(const indexEntry& e, std::ostream* os);

// One path of the working tree: its bytes (link text for a symlink), its
// permission bits and its modification time in nanoseconds.
struct worktreeFile {
  std::string bytes;
  unsigned mode = 0;
  long long mtimeNs = 0;
  bool symlink = false;
  bool operator==(const worktreeFile&) const = default;
};
using worktreeSnapshot = std::map<std::string, worktreeFile>;

// A git repository in a fresh temporary directory, with a user configured.
class testRepo {
 public:
  testRepo();
  // Wraps an existing directory (a copy of another repository); not removed.
  explicit testRepo(fs::path dir);

  const fs::path& dir() const { return dir_; }
  // Sets an environment variable for every later git and hunkle run here.
  void setEnv(std::string name, std::string value);
  const std::vector<std::pair<std::string, std::string>>& env() const { return env_; }

  runResult git(const std::vector<std::string>& args,
                const std::optional<std::string>& input = std::nullopt,
                const fs::path& subdir = {}) const;
  // git that must succeed (ADD_FAILURE otherwise); returns stdout.
  std::string gitOk(const std::vector<std::string>& args,
                    const std::optional<std::string>& input = std::nullopt) const;
  runResult hunkle(const std::vector<std::string>& args, const fs::path& subdir = {}) const;
  // `hunkle preview --all --json`, which must exit 0 with an empty stderr and
  // a valid preview (ADD_FAILURE otherwise; an empty list then).
  std::vector<previewItem> preview(const fs::path& subdir = {}) const;

  void write(const std::string& path, std::string_view bytes) const;
  std::string read(const std::string& path) const;
  // git add -A && git commit, without hooks.
  void commitAll(const std::string& message = "c") const;
  void commit(const std::string& message = "c") const;

  std::map<std::string, indexEntry> index() const;
  // The bytes of the stage-0 blob of `path`, or nullopt without an entry.
  std::optional<std::string> indexBlob(const std::string& path) const;
  std::optional<std::string> indexMode(const std::string& path) const;
  // The BASE of the long notation for `path` as things stand: its index
  // blob id, or "0" when it has none (not in the index, or intent-to-add).
  std::string base(const std::string& path) const;
  std::string blob(const std::string& oid) const;
  std::string writeTree() const;
  worktreeSnapshot snapshot() const;

 private:
  std::optional<testing::scopedTempDir> temp_;
  fs::path dir_;
  std::vector<std::pair<std::string, std::string>> env_;
};

// The items of `file` in preview order (`unstagedOf`: without the changes
// left staged).
std::vector<previewItem> unstagedOf(const std::vector<previewItem>& items, const std::string& file);
std::vector<previewItem> itemsOf(const std::vector<previewItem>& items, const std::string& file);

// `hunkle add FILE --lines LINES` / `--anchor ANCHOR` that must succeed with
// nothing on stdout or stderr (ADD_FAILURE otherwise).
void addLines(const testRepo& repo, const std::string& file, const std::string& lines,
              const fs::path& subdir = {});
void addAnchor(const testRepo& repo, const std::string& file, const std::string& anchor,
               const fs::path& subdir = {});

// Runs hunkle with `args`, which must fail: exit 1, nothing on stdout, one
// line on stderr, index entries and tree as before. Returns the stderr line
// without its newline.
std::string expectRefused(const testRepo& repo, const std::vector<std::string>& args,
                          const fs::path& subdir = {});

// A git configuration that changes what porcelain git prints or applies
// (prefixes, colour, external diff, algorithm, context, whitespace fixing,
// renames, quoting); hunkle's results must not change under it.
extern const char* const hostileGitConfig;

// Splits bytes into lines, each keeping its terminating '\n' (the last one
// may lack it).
std::vector<std::string> splitLines(std::string_view bytes);

// A readable rendering of bytes for failure messages (\r, \n, \t, \0 shown).
std::string visible(std::string_view bytes);

}  // namespace carve::hunkletest
