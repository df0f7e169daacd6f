/*
 * Runs git and the hunkle binary in a test repository and turns what they print into values a test
 * can compare. Preview JSON is parsed strictly: members are checked against each other, then the
 * diff text is read for its header, modes and numbered rows, so a malformed preview is reported
 * before a test relies on it. The repository object gives both programs the same extra environment
 * and reads the index back as a map. The add helpers build on that, demanding silence on success
 * and an unchanged index on refusal.
 */
#include "hunkle/hunkle_harness.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <set>

#include "json/json.h"
#include "platform/process.h"

namespace carve::hunkletest {

// `args` must hold the program first; at(0) throws on an empty list. A process that did not exit
// normally leaves `exitCode` at its initial value and has the reason added to `err`, so a failed
// assertion that prints `err` shows it.
runResult runProgram(const std::vector<std::string>& args, const fs::path& dir,
                     const std::vector<std::pair<std::string, std::string>>& env,
                     const std::optional<std::string>& input) {
  platform::processSpec request;
  request.program = args.at(0);
  request.args.assign(args.begin() + 1, args.end());
  request.input = input;
  request.outputs = platform::processSpec::capture::separate;
  request.environment = env;
  request.directory = dir.string();
  platform::processResult r = platform::runProcess(request);
  runResult out;
  out.out = std::move(r.output);
  out.err = std::move(r.errorOutput);
  if (r.end == platform::processEnd::exited)
    out.exitCode = r.code;
  else
    out.err += r.description;
  return out;
}

namespace {

// "@@ -A[,B] +C[,D] @@[ FUNCTION]": the four numbers and the function text.
bool parseHeader(std::string_view row, previewItem& item) {
  // The loop takes the old pair at 0 and the new pair at 2. A count left out means 1: "@@ -3 +4,2
  // @@ int f()" gives 3, 1, 4, 2 and the function "int f()".
  long* fields[4] = {&item.oldStart, &item.oldCount, &item.newStart, &item.newCount};
  if (!row.starts_with("@@ -")) return false;
  size_t pos = 4;
  for (int f = 0; f < 4; f += 2) {
    if (f == 2) {
      if (row.substr(pos, 2) != " +") return false;
      pos += 2;
    }
    auto [p, ec] = std::from_chars(row.data() + pos, row.data() + row.size(), *fields[f]);
    if (ec != std::errc()) return false;
    pos = static_cast<size_t>(p - row.data());
    *fields[f + 1] = 1;
    if (pos < row.size() && row[pos] == ',') {
      auto [q, ec2] =
          std::from_chars(row.data() + pos + 1, row.data() + row.size(), *fields[f + 1]);
      if (ec2 != std::errc()) return false;
      pos = static_cast<size_t>(q - row.data());
    }
  }
  if (row.substr(pos, 3) != " @@") return false;
  // Four characters are passed over, the closing " @@" and the blank after it; a header that ends
  // there has no function text.
  item.function = row.size() > pos + 4 ? std::string(row.substr(pos + 4)) : "";
  return true;
}

// Fills the members that the diff text tells.
status readDiff(previewItem& item) {
  const std::vector<std::string> rows = splitLines(item.diff);
  // A mode item is the two mode rows alone; other whole-file objects (a
  // binary file made executable, say) may show them too.
  if (rows.size() == 2 && rows[0].starts_with("old mode ") && rows[1].starts_with("new mode ")) {
    // "old mode " is 9 characters long, and taking 6 digits after it leaves out the newline that
    // splitLines keeps on each row.
    item.oldMode = rows[0].substr(9, 6);
    item.newMode = rows[1].substr(9, 6);
  }
  for (const std::string& r : rows)
    if (r.starts_with("\\ ") && r.find(" more rows not shown") != std::string::npos)
      item.truncated = true;
  // A whole-file object has no numbered rows to count, so its header fields and totals stay as
  // they were.
  if (item.wholeFile) return {};
  auto header = std::find_if(rows.begin(), rows.end(),
                             [](const std::string& r) { return r.starts_with("@@"); });
  // The last character is cut off because rows keep their newline, which would otherwise end up in
  // the function text.
  if (header == rows.end() || !parseHeader(header->substr(0, header->size() - 1), item))
    return fail("hunk " + item.anchor + " has no hunk header");
  auto parsed = parseDiffRows(item.diff);
  if (!parsed) return std::unexpected(parsed.error());
  // Only rows that are shown get counted, so for a truncated hunk these totals fall short of the
  // real ones.
  for (const diffRow& r : *parsed) {
    if (r.kind == '+') ++item.added;
    if (r.kind == '-') ++item.removed;
  }
  return {};
}

// Whether `diff` is a hunk's: its "@@" header comes first, after no more
// than the rows that tell a new or deleted file. A whole-file object shows
// git's own text, file header lines included.
bool isHunkDiff(std::string_view diff) {
  for (const std::string& row : splitLines(diff)) {
    if (row.starts_with("@@ ")) return true;
    if (!row.starts_with("new file mode ") && !row.starts_with("deleted file mode ")) return false;
  }
  return false;
}

}  // namespace

// Stops at the first thing out of place, so a new or misspelled member shows up as a failure and
// is not silently dropped. Each object is taken in the same order: its members, what kind of item
// it is, its diff, and last whether its `lines` fit that diff.
result<std::vector<previewItem>> parsePreview(std::string_view text) {
  auto doc = json::document::parse(text);
  if (!doc) return std::unexpected(doc.error());
  const json::value root = doc->root();
  if (root.type() != json::kind::array) return fail("preview is not an array");
  std::vector<previewItem> items;
  for (const json::value& e : root.elements()) {
    if (e.type() != json::kind::object) return fail("preview element is not an object");
    previewItem item;
    item.raw = std::string(e.raw());
    // The pointers lead into this turn's `item`, so the map is built anew for each element and
    // must not be used once the item has been moved into the result.
    std::map<std::string, std::string*> members = {{"file", &item.file},
                                                   {"anchor", &item.anchor},
                                                   {"lines", &item.lines},
                                                   {"diff", &item.diff}};
    std::set<std::string> seen;
    for (const auto& m : e.members()) {
      // These flags are present only when they hold; an explicit false is an error.
      if (m.key == "staged" || m.key == "was_staged" || m.key == "outside") {
        if (m.val.type() != json::kind::boolean || !m.val.boolean())
          return fail("member " + m.key + " is not true");
        (m.key == "staged"    ? item.staged
         : m.key == "outside" ? item.outside
                              : item.wasStaged) = true;
        continue;
      }
      if (m.key == "note") {
        if (m.val.type() != json::kind::string) return fail("member note is not a string");
        item.note = m.val.text();
        continue;
      }
      auto it = members.find(m.key);
      if (it == members.end()) return fail("unknown member " + m.key);
      if (m.val.type() != json::kind::string) return fail("member " + m.key + " is not a string");
      *it->second = m.val.text();
      // Tells a member that is missing from one that is present but empty, as the anchor of an
      // outside item must be.
      seen.insert(m.key);
    }
    for (const char* key : {"file", "anchor", "diff"})
      if (!seen.contains(key)) return fail(std::string("member ") + key + " missing");
    if (!seen.contains("lines")) return fail("member lines missing");
    // A hunk shows its rows in `diff` after a "@@" header; every other
    // object (whole-file changes, new files, changes left staged) stands
    // for the whole of what it shows.
    item.wholeFile = item.staged || !isHunkDiff(item.diff);
    // Keeps what the preview printed, because `lines` may be filled in further down for a hunk
    // that showed none.
    item.shownLines = item.lines;
    if (item.outside && (!item.staged || !item.anchor.empty()))
      return fail("outside item " + item.file + " is not staged or has a name");
    if (item.staged && item.wasStaged) return fail("item " + item.anchor + " staged twice");
    // A hunk that creates a file can start with "new file mode " too. What sets a new-file object
    // apart is that no "@@" row follows.
    item.newFile =
        !item.staged &&
        (item.diff.starts_with("new symbolic link\n") ||
         (item.diff.starts_with("new file mode ") && item.diff.find("\n@@ ") == std::string::npos));
    if (item.newFile && !item.lines.empty()) return fail("new file " + item.anchor + " has lines");
    // A staged item cannot be selected again, so it must have no `lines` and must explain itself
    // in a note. Its diff is not parsed.
    if (item.staged) {
      if (!item.lines.empty() || item.note.empty())
        return fail("staged item " + item.anchor + " has lines or no note");
      items.push_back(std::move(item));
      continue;
    }
    if (!item.note.empty() && !item.note.starts_with("this file has changes "))
      return fail("item " + item.anchor + " has a note but is not staged");
    if (auto s = readDiff(item); !s) return std::unexpected(s.error());
    if (item.wholeFile) {
      if (!item.lines.empty()) return fail("whole object " + item.anchor + " has lines");
      items.push_back(std::move(item));
      continue;
    }
    // A hunk's `lines`, when it shows one, selects all of its changed rows:
    // "NAME:1-K"; it shows one exactly when the hunk's changes lie apart.
    // `lines` is that selection here, shown or not.
    const long rows = item.added + item.removed;
    // With two rows added and one removed, a hunk named N gives "N:1-3"; with a single changed row
    // it gives "N:1".
    const std::string whole = item.anchor + ":1" + (rows > 1 ? "-" + std::to_string(rows) : "");
    // The full row count of a truncated hunk cannot be told from its diff, so there only the start
    // of the selection is checked.
    if (!item.shownLines.empty() &&
        (item.truncated ? !item.shownLines.starts_with(item.anchor + ":1-")
                        : item.shownLines != whole))
      return fail("lines " + item.shownLines + " is not all rows of " + item.anchor);
    auto parsed = parseDiffRows(item.diff);
    if (!parsed) return std::unexpected(parsed.error());
    // A block is an unbroken run of changed rows: the kinds ' ', '-', '+', ' ', '+' make two. A
    // '\' row leaves `before` alone, so a missing-newline marker between a removed and an added
    // row does not split their block.
    int blocks = 0;
    char before = ' ';
    for (const diffRow& r : *parsed) {
      if ((r.kind == '-' || r.kind == '+') && before != '-' && before != '+') ++blocks;
      if (r.kind != '\\') before = r.kind;
    }
    // Checked both ways: several blocks without `lines` fail, and so does one block with them.
    if (!item.truncated && (blocks > 1) != !item.shownLines.empty())
      return fail("hunk " + item.anchor + " of " + std::to_string(blocks) +
                  " blocks shows lines \"" + item.shownLines + "\"");
    // Lets a test pass `lines` to add for a one-block hunk as well. A truncated hunk that showed
    // none stays empty, since its total is unknown.
    if (item.lines.empty() && !item.truncated) item.lines = whole;
    items.push_back(std::move(item));
  }
  return items;
}

// Changed rows carry their own number after the sign, counted through both signs from 1. After "@@
// -1,2 +1,2 @@", the rows " a", "-1 b" and "+2 B" get the labels 1, 2 and 2: a removed row is
// labelled with its old line, the others with their new line.
result<std::vector<diffRow>> parseDiffRows(std::string_view diff) {
  std::vector<diffRow> rows;
  size_t pos = 0;
  // Goes from line start to line start, so "@@ " inside a row is not taken for the header.
  while (pos < diff.size() && !diff.substr(pos).starts_with("@@ ")) {
    pos = diff.find('\n', pos);
    if (pos == std::string_view::npos) return rows;  // no hunk: a whole-file object
    ++pos;
  }
  if (pos >= diff.size()) return rows;
  previewItem head;
  const size_t headerEnd = diff.find('\n', pos);
  if (headerEnd == std::string_view::npos || !parseHeader(diff.substr(pos, headerEnd - pos), head))
    return fail("diff has a bad hunk header");
  // A side that starts at 0, as in "-0,0", has no lines; counting from 1 keeps labels one-based.
  long oldLine = head.oldStart == 0 ? 1 : head.oldStart;
  long newLine = head.newStart == 0 ? 1 : head.newStart;
  long changed = 0;
  pos = headerEnd + 1;
  while (pos < diff.size()) {
    size_t end = diff.find('\n', pos);
    if (end == std::string_view::npos) return fail("diff row without newline");
    const std::string_view row = diff.substr(pos, end - pos);
    pos = end + 1;
    diffRow r;
    // An empty row gets a kind no branch accepts and so fails as unknown; even a blank context
    // line must keep its leading space.
    r.kind = row.empty() ? '?' : row[0];
    // A remark about the diff, not a line of either file: it keeps its backslash and moves neither
    // line counter.
    if (r.kind == '\\') {
      r.text = std::string(row);
      rows.push_back(std::move(r));
      continue;
    }
    if (r.kind == ' ') {
      r.label = newLine++;
      ++oldLine;
      r.text = std::string(row.substr(1));
      rows.push_back(std::move(r));
      continue;
    }
    if (r.kind != '-' && r.kind != '+')
      return fail("diff row with unknown kind: " + std::string(row));
    const size_t blank = row.find(' ');
    auto [p, ec] = std::from_chars(row.data() + 1, row.data() + row.size(), r.row);
    // The number must run right up to the first blank and be the next in sequence, so a skipped,
    // repeated or glued number is an error. The test for a missing blank comes first because the
    // pointer comparison relies on it.
    if (blank == std::string_view::npos || ec != std::errc() || p != row.data() + blank ||
        r.row != ++changed)
      return fail("changed row without its number: " + std::string(row));
    r.label = r.kind == '-' ? oldLine++ : newLine++;
    r.text = std::string(row.substr(blank + 1));
    rows.push_back(std::move(r));
  }
  return rows;
}

void PrintTo(const indexEntry& e, std::ostream* os) {
  *os << e.mode << " " << e.oid << " " << e.stage;
}

testRepo::testRepo() : temp_(std::in_place), dir_(temp_->path()) {
  testing::initRepo(dir_);
}

// Works in a directory the caller provides: no temporary one is held, and no repository is set up
// here.
testRepo::testRepo(fs::path dir) : dir_(std::move(dir)) {}

// Applies to later git and hunkle runs made through this object, not to the setup done in the
// constructor.
void testRepo::setEnv(std::string name, std::string value) {
  env_.emplace_back(std::move(name), std::move(value));
}

runResult testRepo::git(const std::vector<std::string>& args,
                        const std::optional<std::string>& input, const fs::path& subdir) const {
  std::vector<std::string> full{"git"};
  full.insert(full.end(), args.begin(), args.end());
  return runProgram(full, subdir.empty() ? dir_ : dir_ / subdir, env_, input);
}

// A failing command is recorded as a test failure but does not stop the test; the caller still
// gets whatever was printed.
std::string testRepo::gitOk(const std::vector<std::string>& args,
                            const std::optional<std::string>& input) const {
  runResult r = git(args, input);
  if (r.exitCode != 0) {
    std::string line = "git";
    for (const auto& a : args) line += " " + a;
    ADD_FAILURE() << line << " failed (" << r.exitCode << "): " << r.err << r.out;
  }
  return r.out;
}

runResult testRepo::hunkle(const std::vector<std::string>& args, const fs::path& subdir) const {
  std::vector<std::string> full{HUNKLE_BINARY};
  full.insert(full.end(), args.begin(), args.end());
  return runProgram(full, subdir.empty() ? dir_ : dir_ / subdir, env_);
}

// An empty list can mean a clean repository or a failure that was already recorded, so callers
// should check the size before taking an item.
std::vector<previewItem> testRepo::preview(const fs::path& subdir) const {
  runResult r = hunkle({"preview", "--all", "--json"}, subdir);
  if (r.exitCode != 0) {
    ADD_FAILURE() << "preview failed (" << r.exitCode << "): " << r.err;
    return {};
  }
  auto items = parsePreview(r.out);
  if (!items) {
    ADD_FAILURE() << "bad preview: " << items.error().message() << "\n" << r.out;
    return {};
  }
  // The one note allowed names the changes left staged, each listed too.
  const bool anyStaged = std::any_of(items->begin(), items->end(),
                                     [](const previewItem& i) { return i.staged && !i.outside; });
  const bool note = r.err.starts_with("hunkle: ") &&
                    r.err.find(" staged and go") != std::string::npos &&
                    std::count(r.err.begin(), r.err.end(), '\n') == 1;
  if (!r.err.empty() && !(anyStaged && note)) ADD_FAILURE() << "preview said: " << r.err;
  if (anyStaged && !note) ADD_FAILURE() << "changes left staged, but no note";
  return *items;
}

void testRepo::write(const std::string& path, std::string_view bytes) const {
  testing::writeFile(dir_ / path, bytes);
}

std::string testRepo::read(const std::string& path) const {
  return testing::readFile(dir_ / path);
}

void testRepo::commitAll(const std::string& message) const {
  gitOk({"add", "-A"});
  commit(message);
}

void testRepo::commit(const std::string& message) const {
  // --no-verify passes over the commit hooks, and --allow-empty lets a commit succeed with nothing
  // staged.
  gitOk({"commit", "-q", "--no-verify", "--allow-empty", "-m", message});
}

// Splits records of the form "MODE OID STAGE", tab, path. With -z they end in NUL and paths come
// unquoted, so odd names stay as they are.
std::map<std::string, indexEntry> testRepo::index() const {
  std::map<std::string, indexEntry> entries;
  const std::string out = gitOk({"ls-files", "-s", "-z"});
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\0', pos);
    if (end == std::string::npos) end = out.size();
    const std::string rec = out.substr(pos, end - pos);
    pos = end + 1;
    const size_t tab = rec.find('\t');
    indexEntry e;
    e.mode = rec.substr(0, 6);
    e.oid = rec.substr(7, rec.find(' ', 7) - 7);
    e.stage = rec[tab - 1] - '0';
    std::string key = rec.substr(tab + 1);
    // An unmerged path has several entries; keys such as "f.txt#2" keep them from overwriting each
    // other. A lookup by the bare path then finds nothing.
    if (e.stage) key += '#' + std::to_string(e.stage);
    entries[key] = e;
  }
  return entries;
}

std::optional<std::string> testRepo::indexBlob(const std::string& path) const {
  const auto entries = index();
  auto it = entries.find(path);
  if (it == entries.end()) return std::nullopt;
  return blob(it->second.oid);
}

std::optional<std::string> testRepo::indexMode(const std::string& path) const {
  const auto entries = index();
  auto it = entries.find(path);
  if (it == entries.end()) return std::nullopt;
  return it->second.mode;
}

std::string testRepo::base(const std::string& path) const {
  // ":OLDMODE NEWMODE OLDOID NEWOID STATUS\0PATH\0"; intent-to-add reads as added.
  const std::string raw = gitOk({"diff-files", "-z", "--raw", "--abbrev=40", "--", path});
  // The old id starts after a colon, two six-digit modes and two blanks: 1 + 6 + 1 + 6 + 1 = 15.
  // All zeros means "0" even though the index lists the path.
  if (raw.size() > 57 && raw.substr(15, 40) == std::string(40, '0')) return "0";
  const auto entries = index();
  auto it = entries.find(path);
  return it == entries.end() ? "0" : it->second.oid;
}

std::string testRepo::blob(const std::string& oid) const {
  return gitOk({"cat-file", "blob", oid});
}

std::string testRepo::writeTree() const {
  std::string t = gitOk({"write-tree"});
  while (!t.empty() && t.back() == '\n') t.pop_back();
  return t;
}

worktreeSnapshot testRepo::snapshot() const {
  worktreeSnapshot snap;
  std::error_code ec;
  // Errors end the walk without throwing. Directories get an entry too, with empty bytes.
  for (auto it = fs::recursive_directory_iterator(dir_, ec); it != fs::end(it); it.increment(ec)) {
    if (it->path().filename() == ".git") {
      // In a linked worktree .git is a plain file, and asking to skip its contents makes sense
      // only for a directory.
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    // lstat describes a link itself and not its target, so a dangling link is still recorded.
    if (lstat(it->path().c_str(), &st) != 0) continue;
    worktreeFile f;
    f.mode = st.st_mode;
    // Nanoseconds let a comparison notice a file that was rewritten with the same bytes.
    f.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    if (S_ISLNK(st.st_mode)) {
      f.symlink = true;
      f.bytes = fs::read_symlink(it->path(), ec).string();
    } else if (S_ISREG(st.st_mode)) {
      f.bytes = testing::readFile(it->path());
    }
    snap[fs::relative(it->path(), dir_).string()] = std::move(f);
  }
  return snap;
}

std::vector<previewItem> unstagedOf(const std::vector<previewItem>& items,
                                    const std::string& file) {
  std::vector<previewItem> out;
  for (const previewItem& i : items)
    if (i.file == file && !i.staged) out.push_back(i);
  return out;
}

std::vector<previewItem> itemsOf(const std::vector<previewItem>& items, const std::string& file) {
  std::vector<previewItem> out;
  for (const previewItem& i : items)
    if (i.file == file) out.push_back(i);
  return out;
}

namespace {

void expectQuietSuccess(const runResult& r, const std::string& what) {
  EXPECT_EQ(r.exitCode, 0) << what << ": " << r.err;
  EXPECT_EQ(r.err, "") << what;
  EXPECT_EQ(r.out, "") << what;
}

}  // namespace

void addLines(const testRepo& repo, const std::string& file, const std::string& lines,
              const fs::path& subdir) {
  expectQuietSuccess(repo.hunkle({"add", file, "--lines", lines}, subdir),
                     "add " + file + " --lines " + lines);
}

void addAnchor(const testRepo& repo, const std::string& file, const std::string& anchor,
               const fs::path& subdir) {
  expectQuietSuccess(repo.hunkle({"add", file, "--anchor", anchor}, subdir),
                     "add " + file + " --anchor " + anchor);
}

// Takes the index and its tree before the run and compares both after it. The one line from stderr
// is returned without its newline, so the caller can check the wording.
std::string expectRefused(const testRepo& repo, const std::vector<std::string>& args,
                          const fs::path& subdir) {
  const auto before = repo.index();
  // Unmerged or locked indexes have no tree; then both attempts fail alike.
  const runResult tree = repo.git({"write-tree"});
  std::string line;
  for (const auto& a : args) line += " " + a;
  const runResult r = repo.hunkle(args, subdir);
  EXPECT_EQ(r.exitCode, 1) << "hunkle" << line;
  EXPECT_EQ(r.out, "") << "hunkle" << line;
  // The first newline must also be the last character, which rules out both a second line and an
  // unfinished one.
  EXPECT_TRUE(!r.err.empty() && r.err.back() == '\n' && r.err.find('\n') == r.err.size() - 1)
      << "hunkle" << line << " must print one line on stderr, printed: " << r.err;
  EXPECT_EQ(repo.index(), before) << "hunkle" << line;
  const runResult treeAfter = repo.git({"write-tree"});
  EXPECT_EQ(treeAfter.exitCode, tree.exitCode) << "hunkle" << line;
  EXPECT_EQ(treeAfter.out, tree.out) << "hunkle" << line;
  return r.err.empty() ? r.err : r.err.substr(0, r.err.size() - 1);
}

// Settings that change what plain git diff and git apply do: noprefix drops the a/ and b/
// prefixes, context = 7 widens hunks from the usual three lines, and color.ui = always puts escape
// codes even into piped output. Code that parses git's output has to override such settings to get
// the format it expects.
const char* const hostileGitConfig =
    "[apply]\n\twhitespace = fix\n\tignoreWhitespace = change\n"
    "[diff]\n\tnoprefix = true\n\tmnemonicPrefix = true\n\trelative = true\n"
    "\texternal = false\n\tsuppressBlankEmpty = true\n\talgorithm = patience\n"
    "\trenames = copies\n\tcontext = 7\n\tinterHunkContext = 9\n\tindentHeuristic = false\n"
    "\twsErrorHighlight = all\n"
    "[color]\n\tui = always\n\tdiff = always\n"
    "[core]\n\tquotePath = true\n\twhitespace = trailing-space,space-before-tab,cr-at-eol\n"
    "[diff \"default\"]\n\txfuncname = ^X\n";

// Each row keeps its newline, and a last row without one is kept as it is: "a\nb" gives "a\n" and
// "b". Joined together, the rows are the input again; empty input gives no rows.
std::vector<std::string> splitLines(std::string_view bytes) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    end = end == std::string_view::npos ? bytes.size() : end + 1;
    lines.emplace_back(bytes.substr(pos, end - pos));
    pos = end;
  }
  return lines;
}

// For messages where line ends and NULs must be seen. A backslash in the input is not doubled, so
// the result is for reading and cannot be turned back into the bytes.
std::string visible(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace carve::hunkletest
