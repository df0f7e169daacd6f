// One path's index entry and blobs, read and written through git's plumbing
// commands (index_plumbing.h).

#include "hunkle/git/index_plumbing.h"

#include "hunkle/git/paths.h"
#include "text/ascii.h"
#include "text/split.h"
#include "text/utf8.h"

namespace carve::hunkle {
namespace {

// The count must equal the rows appendRows writes for the same text, because it goes into the hunk
// header. A last line without a newline still counts: "a\nb" has one newline and gives 2, "a\n"
// gives 1 and an empty text 0.
std::size_t lineCount(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n';
  return text.empty() || text.back() == '\n' ? n : n + 1;
}

// Writes `text` as hunk rows, each line keeping its own newline. An unterminated last line gets a
// newline for the patch's sake and then git's marker, which tells git to leave that newline out of
// the blob. An empty text adds nothing.
void appendRows(std::string& patch, char tag, std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t nl = text.find('\n', pos);
    patch += tag;
    if (nl == std::string_view::npos) {
      patch.append(text.substr(pos));
      patch += "\n\\ No newline at end of file\n";
      return;
    }
    patch.append(text.substr(pos, nl + 1 - pos));
    pos = nl + 1;
  }
}

// "START,COUNT" of a hunk side holding all of a text of `count` lines.
std::string span(std::size_t count) {
  // A side without lines starts at 0 in the unified format, not at 1; three lines give "1,3".
  return count == 0 ? "0,0" : "1," + std::to_string(count);
}

// Whether `git apply` refused the patch because the index entry is not what
// it was made against: other text, another blob, an entry where none was
// expected, or none where one was. Read from what git said (its standard
// error, under LC_ALL=C), never from hunkle's own text.
bool refusedAsStale(const error& e) {
  const error* failed = e.find(errorKind::commandFailed);
  if (failed == nullptr) return false;  // a held index, or no git at all
  // One matching phrase is enough. A failure that matches none of them is passed on by
  // applyToIndex as an error, so a phrase absent here turns a stale entry into a hard failure.
  for (std::string_view sign :
       {"patch failed", "patch does not apply", "does not match", "already exists in index",
        "does not exist in index", "but it is not empty", "wrong type"})
    if (failed->raw().find(sign) != std::string::npos) return true;
  return false;
}

}  // namespace

// When no record names `path` exactly, the result is an entry with `present` false, not an error.
result<indexEntry> readEntry(const gitCommands& git, const std::string& path) {
  auto out = git.run({"ls-files", "-s", "-z", "--", path});
  if (!out) return std::unexpected(out.error());
  indexEntry entry;
  for (std::string_view rec : text::splitTerminated(*out, '\0')) {
    std::size_t tab = rec.find('\t');
    // git takes `path` as a pathspec, so a directory's name lists the files below it. Records for
    // other paths are passed over here.
    if (tab == std::string_view::npos || rec.substr(tab + 1) != path) continue;
    std::string_view head = rec.substr(0, tab);  // "mode oid stage"
    std::size_t s1 = head.find(' '), s2 = head.rfind(' ');
    // Equal positions mean a single space, so one of the three fields is absent.
    if (s1 == std::string_view::npos || s1 == s2) return fail("malformed ls-files output");
    // A conflicted path has one record for each of its stages 1 to 3 and none for stage 0, so
    // `present` stays false while `unmerged` is set.
    if (head.substr(s2 + 1) != "0") {
      entry.unmerged = true;
      continue;
    }
    entry.present = true;
    entry.mode = head.substr(0, s1);
    entry.oid = head.substr(s1 + 1, s2 - s1 - 1);
  }
  return entry;
}

namespace {

// Entries of `ls-files -s -z` ("MODE OID STAGE\tPATH") or `ls-tree -z`
// ("MODE TYPE OID\tPATH") output, by path; `stageField` says which form.
result<std::map<std::string, entrySide>> parseEntries(std::string_view listing, bool stageField) {
  std::map<std::string, entrySide> out;
  for (std::string_view rec : text::splitTerminated(listing, '\0')) {
    const std::size_t tab = rec.find('\t');
    // Without a tab this takes the whole record; the check below then rejects it before `tab + 1`
    // is used.
    const std::string_view head = rec.substr(0, tab);
    const std::size_t s1 = head.find(' '), s2 = head.rfind(' ');
    if (tab == std::string_view::npos || s1 == std::string_view::npos || s1 == s2)
      return fail(stageField ? "malformed ls-files output" : "malformed ls-tree output");
    if (stageField && head.substr(s2 + 1) != "0") continue;
    // The id is the middle field of "100644 OID 0" but the last one of "100644 blob OID".
    const std::string_view oid =
        stageField ? head.substr(s1 + 1, s2 - s1 - 1) : head.substr(s2 + 1);
    out[std::string(rec.substr(tab + 1))] = {std::string(head.substr(0, s1)), std::string(oid)};
  }
  return out;
}

}  // namespace

result<std::map<std::string, entrySide>> indexEntries(const gitCommands& git,
                                                      const std::string& prefix) {
  auto out = git.run(withScope({"ls-files", "-s", "-z"}, prefix));
  if (!out) return std::unexpected(out.error());
  return parseEntries(*out, true);
}

result<std::map<std::string, entrySide>> commitEntries(const gitCommands& git,
                                                       const std::string& commit,
                                                       const std::string& prefix) {
  // headCommit gives "" before the first commit, and ls-tree would fail on an empty name. An empty
  // map makes each index entry look newly added.
  if (commit.empty()) return std::map<std::string, entrySide>();
  auto out = git.run(withScope({"ls-tree", "-r", "-z", "--full-tree", commit}, prefix));
  if (!out) return std::unexpected(out.error());
  return parseEntries(*out, false);
}

// The result has one element per name, in the order of `names`. A missing object, or one that is
// not a blob, keeps its place with `found` false.
result<std::vector<blob>> readBlobs(const gitCommands& git, const std::vector<std::string>& names) {
  std::vector<blob> blobs;
  if (names.empty()) return blobs;
  std::string input;
  // git reads one request per line and answers in the same order, which is what lets the loop
  // below pair answers with names. A name must therefore hold no newline.
  for (const auto& n : names) input += n + "\n";
  auto out = git.run({"cat-file", "--batch"}, input);
  if (!out) return std::unexpected(out.error());
  std::string_view rest = *out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::size_t nl = rest.find('\n');
    if (nl == std::string_view::npos) return fail("malformed cat-file output");
    std::string_view head = rest.substr(0, nl);
    rest.remove_prefix(nl + 1);
    blob b;
    std::size_t s1 = head.find(' '), s2 = head.rfind(' ');
    if (s1 != std::string_view::npos && s1 != s2) {  // "OID TYPE SIZE"; else "NAME missing"
      const std::optional<std::size_t> size = text::readDecimal(head.substr(s2 + 1));
      // The content is followed by one newline that the size leaves out, hence the extra byte here
      // and when the content is skipped.
      if (!size || rest.size() < *size + 1) return fail("malformed cat-file output");
      if (head.substr(s1 + 1, s2 - s1 - 1) == "blob") {
        b.found = true;
        b.oid = head.substr(0, s1);
        b.content = rest.substr(0, *size);
      }
      // Trees and commits send their content too, so it is skipped even when it was not kept;
      // otherwise the next header would be read from the middle of it.
      rest.remove_prefix(*size + 1);
    }
    blobs.push_back(std::move(b));
  }
  return blobs;
}

result<std::string> storeText(const gitCommands& git, std::string_view text) {
  auto out = git.run({"hash-object", "-w", "--no-filters", "--stdin"}, std::string(text));
  if (!out) return std::unexpected(out.error());
  return std::string(text::trim(*out));
}

result<std::string> storeWorktreeFile(const gitCommands& git, const std::string& path) {
  // The "--" keeps a path that begins with a dash from being read as an option.
  auto out = git.run({"hash-object", "-w", "--", path});
  if (!out) return std::unexpected(out.error());
  return std::string(text::trim(*out));
}

// From "a\n" to "b\nc" the hunk is "@@ -1,1 +1,2 @@" with the rows -a, +b and +c, then the marker
// for the missing newline. There are no context rows: the old text is removed whole and the new
// one added whole.
std::string textPatch(const std::string& path, const indexEntry& entry, std::string_view from,
                      std::string_view to, bool removes, const std::string& newMode) {
  const std::string a = quoteName("a/" + path), b = quoteName("b/" + path);
  // An intent-to-add entry has no content to patch yet, and git apply accepts a new file over it.
  const bool creates = !entry.present || entry.intentToAdd;
  std::string patch = "diff --git " + a + " " + b + "\n";
  if (creates) patch += "new file mode " + newMode + "\n";
  if (removes) patch += "deleted file mode " + entry.mode + "\n";
  // An empty file is created or deleted by the mode lines alone, since a hunk without rows is not
  // valid.
  if (from.empty() && to.empty()) return patch;
  patch += "--- " + (creates ? std::string("/dev/null") : a) + "\n";
  patch += "+++ " + (removes ? std::string("/dev/null") : b) + "\n";
  const std::size_t fromLines = lineCount(from), toLines = lineCount(to);
  patch += "@@ -" + span(fromLines) + " +" + span(toLines) + " @@\n";
  // Each line needs one byte for its tag, and the two possible no-newline markers take 29 bytes
  // each, which the 64 covers.
  patch.reserve(patch.size() + from.size() + to.size() + 2 * (fromLines + toLines) + 64);
  appendRows(patch, '-', from);
  appendRows(patch, '+', to);
  return patch;
}

std::string blobPatch(const std::string& path, const std::optional<entrySide>& from,
                      const std::optional<entrySide>& to) {
  const std::string a = quoteName("a/" + path), b = quoteName("b/" + path);
  // The all-zero id has to be as long as the real one: 40 digits for SHA-1, 64 for SHA-256.
  const std::size_t width = from ? from->oid.size() : to ? to->oid.size() : 40;
  const std::string none(width, '0');
  std::string patch = "diff --git " + a + " " + b + "\n";
  if (!from && to) patch += "new file mode " + to->mode + "\n";
  if (from && !to) patch += "deleted file mode " + from->mode + "\n";
  if (from && to && from->mode != to->mode)
    patch += "old mode " + from->mode + "\nnew mode " + to->mode + "\n";
  // The ids must be written in full, because git refuses an abbreviated one for a binary patch
  // that carries no data.
  patch += "index " + (from ? from->oid : none) + ".." + (to ? to->oid : none) + "\n";
  // A binary patch without data: git checks the entry's blob against the
  // first id and takes the second from the object store.
  patch += "Binary files " + (from ? a : std::string("/dev/null")) + " and " +
           (to ? b : std::string("/dev/null")) + " differ\n";
  return patch;
}

std::string blobPatches(const std::vector<entryChange>& changes) {
  std::string patch;
  for (const auto& [path, sides] : changes) {
    const auto& [from, to] = sides;
    // The first two digits of a mode tell the type: 100644 to 100755 stays one patch, while 100644
    // to 120000 is split. The removal comes first so that the path is free when it is created
    // again.
    if (from && to && from->mode.substr(0, 2) != to->mode.substr(0, 2)) {
      patch += blobPatch(path, from, std::nullopt);
      patch += blobPatch(path, std::nullopt, to);
    } else {
      patch += blobPatch(path, from, to);
    }
  }
  return patch;
}

// A stale entry is a normal result here, not an error. The whitespace options override the user's
// git configuration: lines are stored as given, without warnings, and old lines must match
// exactly. git applies the whole patch or nothing, so a patch for many paths is stale when one of
// them is.
result<written> applyToIndex(const gitCommands& git, const std::string& patch) {
  auto r =
      git.runLocked({"apply", "--cached", "--whitespace=nowarn", "--no-ignore-whitespace"}, patch);
  if (r) return written::done;
  if (refusedAsStale(r.error())) return written::stale;
  return std::unexpected(r.error());
}

result<std::string> regularFileMode(const gitCommands& git, const std::string& current,
                                    bool executable) {
  const std::string wanted = executable ? "100755" : "100644";
  // In these cases the setting could not change the answer, so no git process is started.
  if (wanted == current || (current.empty() && !executable)) return wanted;
  auto out = git.run({"config", "--type=bool", "--default=true", "core.fileMode"});
  if (!out) return std::unexpected(out.error());
  if (text::trim(*out) == "true") return wanted;
  // With core.fileMode off the file's executable bit means nothing: an entry at 100755 keeps it
  // even when the file is not executable, and a new path gets 100644.
  return current.empty() ? std::string("100644") : current;
}

// An unmerged path also gives none, since readEntry leaves `present` false for it.
std::optional<entrySide> sideOf(const indexEntry& entry) {
  if (!entry.present) return std::nullopt;
  return entrySide{entry.mode, entry.oid};
}

std::optional<entrySide> entryOf(const std::map<std::string, entrySide>& entries,
                                 const std::string& path) {
  const auto found = entries.find(path);
  if (found == entries.end()) return std::nullopt;
  return found->second;
}

// A failure of any kind becomes "", which commitEntries takes as a commit without entries.
std::string headCommit(const gitCommands& git) {
  auto head = git.run({"rev-parse", "-q", "--verify", "HEAD^{commit}"});
  return head ? std::string(text::trim(*head)) : std::string();
}

}  // namespace carve::hunkle
