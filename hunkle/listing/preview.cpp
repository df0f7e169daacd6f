// `hunkle preview`: the changes listed and sorted into objects, the run's
// start and the objects kept under their short names, and the JSON array
// made (preview.h).

#include "hunkle/listing/preview.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "hunkle/git/attributes.h"
#include "hunkle/git/diff_files.h"
#include "hunkle/git/path_groups.h"
#include "hunkle/git/paths.h"
#include "hunkle/git/unified_diff.h"
#include "hunkle/listing/new_files.h"
#include "hunkle/listing/take_back.h"
#include "hunkle/state/kept_preview.h"
#include "hunkle/state/run_record.h"
#include "hunkle/state/worktree_stamp.h"
#include "json/json.h"
#include "text/split.h"

namespace carve::hunkle {
namespace {

// The diff text of one object is cut after this many rows or bytes.
constexpr std::size_t maxDiffRows = 400;
constexpr std::size_t maxDiffBytes = 32 * 1024;

// One preview object. Printed: the file, its short name as `anchor`, as
// `lines` the selection of all its changed rows ("NAME:1-K"; empty unless
// it has two runs of changed rows or more, appendJSON), and the diff rows; kept, for add to find
// under the name: the repository path, the long anchor, the hunk as git printed it and the file's
// stamp.
struct item {
  std::string file, diff;
  keptObject kept;

  std::size_t changed = 0;        // changed rows, shown or not
  std::size_t blocks = 0;         // runs of changed rows, context between them
  std::size_t rows = 0, cut = 0;  // rows shown, rows left out
  bool staged = false;            // a change left staged, shown as HEAD -> index
  bool wasStaged = false;         // a change the run takes back out of the index first
  bool outside = false;           // staged outside the current directory: no name, not kept
};

// What an object of a change left staged tells its reader.
constexpr std::string_view stagedNote =
    "staged before this run and left staged; it goes into the first commit";
// And one staged outside the current directory.
constexpr std::string_view outsideNote =
    "staged outside the current directory; a run from here leaves it alone";

// The note on the first of a file's objects when it has several, named
// `first` to `last`: they may go into different commits, and those of one
// commit take one change of the plan, by an anchor that names them all or
// some. Saying both keeps the model from reading the note as an order to
// put them all in one commit. A change taken in part needs an entry of its
// own: an entry's lines, when they stage, are all of it, so a model that
// names whole changes by the anchor and part of another by the lines of the
// same entry would lose the whole ones.
std::string severalNote(std::size_t first, std::size_t last) {
  const std::string all = std::to_string(first) + "-" + std::to_string(last);
  const std::string some = std::to_string(first) + "," + std::to_string(last);
  const std::string quoted = "\\\"";
  return "this file has changes " + all +
         ", which may go into different commits; those of one commit take one entry: anchor " +
         quoted + all + quoted + " (all) or " + quoted + some + quoted +
         " (some), lines empty; a change taken only in part takes an entry of its own, its rows "
         "in lines";
}

// Appends an object under its name to `out`. `lines` shows the selection of all its rows
// only where part of it could be taken on its own (a hunk with changes
// apart); a whole change is named by its anchor. `note`, when not empty, is
// the note on the first of a file's several objects.
void appendJSON(std::string& out, const item& it, std::size_t name, const std::string& note) {
  const std::string n = it.outside ? std::string() : std::to_string(name);
  out += "{\"file\":";
  json::writeString(out, it.file, json::stringEscapes::terminal);
  out += ",\"anchor\":\"" + n + "\",\"lines\":\"" +
         (it.outside || it.blocks < 2 ? std::string() : allRowsSelection(name, it.changed)) + "\"";
  if (it.outside)
    out += ",\"staged\":true,\"outside\":true,\"note\":\"" + std::string(outsideNote) + "\"";
  else if (it.staged)
    out += ",\"staged\":true,\"note\":\"" + std::string(stagedNote) + "\"";
  else if (!note.empty())
    out += ",\"note\":\"" + note + "\"";
  if (it.wasStaged) out += ",\"was_staged\":true";
  out += ",\"diff\":";
  json::writeString(out, it.diff, json::stringEscapes::terminal);
  if (it.cut > 0) {  // the note of the rows left out, inside the same string
    std::string more;
    json::writeString(more, "\\ " + std::to_string(it.cut) + " more rows not shown\n",
                      json::stringEscapes::terminal);
    out.pop_back();
    out.append(more, 1);
  }
  out += '}';
}

// Appends a row, given in parts, unless the text is already full; counts
// the rows left out.
void appendRow(item& it, std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  if (it.cut > 0 || it.rows >= maxDiffRows || it.diff.size() + size > maxDiffBytes) {
    ++it.cut;
    return;
  }
  for (std::string_view part : parts) it.diff += part;
  ++it.rows;
}

// The BASE of a long anchor: the whole index blob id, or "0" for none.
std::string fullBase(std::string_view oid) {
  if (oid.empty() || oid.find_first_not_of('0') == std::string_view::npos) return "0";
  return std::string(oid);
}

// The anchor of a whole-file object: staged with `git add`.
std::string wholeAnchor(const rawEntry& e, const std::vector<std::string_view>* patch) {
  std::string newOid = patch != nullptr ? newOidOf(patch->back()) : "";
  return fullBase(e.oldOid) + ":whole:" + (newOid.size() >= 8 ? newOid.substr(0, 8) : "00000000");
}

// The rows of a section before its first hunk that tell a new or deleted
// file ("new file mode 100644"), to head the file's first hunk.
std::string fileHeader(const std::vector<std::string_view>* patch) {
  if (patch == nullptr) return "";
  std::string out;
  std::string_view s = patch->back();
  for (std::size_t pos = s.find('\n'); pos != std::string_view::npos && pos + 1 < s.size();) {
    std::size_t end = s.find('\n', pos + 1);
    std::string_view row = s.substr(pos + 1, end == std::string_view::npos ? end : end - pos);
    if (row.starts_with("@@")) break;
    if (row.starts_with("new file mode ") || row.starts_with("deleted file mode ")) out += row;
    pos = end;
  }
  return out;
}

// A hunk: git's header row, then context rows as they are and changed rows
// numbered 1, 2, ... in order ("-1 old", "+2 new"): the numbers `lines` uses.
item hunkItem(const rawEntry& e, std::string_view file, const diffHunk& h, std::string_view head) {
  item it;
  it.file = file;
  it.kept.path = e.path;
  it.kept.anchor = fullBase(e.oldOid) + ":" + std::to_string(h.newStart) + "," +
                   std::to_string(h.newCount) + ":" + changeHash(h.rows);
  it.diff = head;
  appendRow(it, {h.header, "\n"});
  std::size_t changed = 0;
  char before = ' ';
  for (const diffRow& r : h.rows) {
    if (r.tag != ' ' && before == ' ') ++it.blocks;
    before = r.tag;
    const std::string_view tag(&r.tag, 1);
    if (r.tag == ' ') {
      appendRow(it, {tag, r.text, "\n"});
    } else {
      char number[24];
      const auto end = std::to_chars(number, number + sizeof number, ++changed).ptr;
      appendRow(it, {tag, std::string_view(number, end - number), " ", r.text, "\n"});
    }
    if (r.noNewline) appendRow(it, {"\\ No newline at end of file\n"});
  }
  it.changed = changed;
  // add stages a hunk from these rows alone while the file stays as the
  // preview read it; a hunk at the end of a file without a final newline is
  // left to the rereading way.
  if (std::none_of(h.rows.begin(), h.rows.end(), [](const diffRow& r) { return r.noNewline; })) {
    it.kept.rows = h.header;
    it.kept.rows += '\n';
    for (const diffRow& r : h.rows) {
      it.kept.rows += r.tag;
      it.kept.rows += r.text;
      it.kept.rows += '\n';
    }
  }
  return it;
}

// A whole-file object: its diff is git's own text for the change.
item wholeItem(const rawEntry& e, std::string_view file, std::string anchor,
               const std::vector<std::string_view>* patch) {
  item it;
  it.file = file;
  it.kept.path = e.path;
  it.kept.anchor = std::move(anchor);
  if (patch != nullptr)
    for (std::string_view section : *patch) {
      std::size_t pos = section.find('\n');  // skip the "diff --git" line
      while (pos != std::string_view::npos && pos + 1 < section.size()) {
        std::size_t end = section.find('\n', pos + 1);
        std::size_t stop = end == std::string_view::npos ? section.size() : end + 1;
        std::string_view row = section.substr(pos + 1, stop - pos - 1);
        if (!row.starts_with("index ")) appendRow(it, {row});
        pos = end;
      }
    }
  return it;
}

bool isType(std::string_view mode, std::string_view type) {
  return mode.starts_with(type);
}

// A text file whose hunks are listed row by row, unless a filter attribute
// makes its stored form something other than its text.
struct textFile {
  const rawEntry* entry;
  const std::vector<std::string_view>* patch;
  std::vector<diffHunk> hunks;
};

// The objects of every path, in order, and the text files still to list.
struct classified {
  std::map<std::string, std::vector<item>> itemsByPath;
  std::vector<textFile> texts;
};

// Sorts each changed path into whole-file objects (type change, submodule,
// symlink, binary, mode change, empty added or deleted file) and text files.
result<classified> classify(const gitRepo& git, const diffFilesOutput& parsed) {
  classified out;
  for (const rawEntry& e : parsed.entries) {
    auto found = parsed.sections.find(e.path);
    const std::vector<std::string_view>* patch =
        found == parsed.sections.end() ? nullptr : &found->second;
    const std::string file = displayName(std::string_view(e.path).substr(git.prefix().size()));
    auto& list = out.itemsByPath[e.path];
    const bool gitlink = isType(e.oldMode, "16") || isType(e.newMode, "16");
    const bool link = isType(e.oldMode, "12") || isType(e.newMode, "12");
    bool binary = false;
    if (patch != nullptr)
      for (auto section : *patch) binary |= isBinarySection(section);
    if (e.status == 'T' || binary || ((gitlink || link) && patch != nullptr)) {
      list.push_back(wholeItem(e, file, wholeAnchor(e, patch), patch));
      continue;
    }
    if (gitlink || link) continue;
    if (e.status == 'M' && e.oldMode != e.newMode) {
      item m = wholeItem(e, file, fullBase(e.oldOid) + ":mode:" + e.newMode, nullptr);
      m.diff = "old mode " + e.oldMode + "\nnew mode " + e.newMode + "\n";
      list.push_back(std::move(m));
    }
    std::vector<diffHunk> hunks;
    if (patch != nullptr) {
      auto h = parseHunks(patch->back());
      if (!h) return std::unexpected(h.error());
      hunks = std::move(*h);
    }
    if (!hunks.empty()) {
      out.texts.push_back({&e, patch, std::move(hunks)});
    } else if (e.status == 'D') {
      list.push_back(wholeItem(e, file, fullBase(e.oldOid) + ":delete", patch));
    } else if (e.status == 'A') {
      list.push_back(wholeItem(e, file, wholeAnchor(e, patch), patch));
    }
  }
  return out;
}

// The text files that a `filter` attribute applies to, by one check-attr call.
result<std::set<std::string>> filteredPaths(const gitRepo& git,
                                            const std::vector<textFile>& texts) {
  std::vector<std::string_view> paths;
  for (const auto& t : texts) paths.push_back(t.entry->path);
  auto values = attributeValues(git.commands(), paths, "filter");
  if (!values) return std::unexpected(values.error());
  // A record cut short ("") counts as filtered.
  std::set<std::string> filtered;
  for (const auto& [path, value] : *values)
    if (value != "unspecified" && value != "unset") filtered.insert(path);
  return filtered;
}

// Every object in printing order: by path, and within a path the change
// left staged first (it comes before the path's other changes, which are
// listed against it), then the mode item, the hunks and whole-file items.
// Staged paths outside the current directory come last.
std::vector<const item*> inOrder(const classified& all) {
  std::vector<const item*> out, outside;
  for (const auto& [path, list] : all.itemsByPath) {
    for (const item& it : list)
      if (it.staged) (it.outside ? outside : out).push_back(&it);
    for (const item& it : list)
      if (!it.staged) out.push_back(&it);
  }
  out.insert(out.end(), outside.begin(), outside.end());
  return out;
}

// The JSON array of `objects` under the names first, first + 1, ...; an
// object staged outside the current directory takes no name.
std::string previewJSON(const std::vector<const item*>& objects, std::size_t first) {
  std::string out = "[";
  std::size_t name = first;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const item& it = *objects[i];
    // The file's objects to come, which `objects` holds together, the
    // change left staged first.
    std::size_t several = 0;
    const bool firstOfFile = i == 0 || objects[i - 1]->kept.path != it.kept.path ||
                             (objects[i - 1]->staged && !it.staged);
    if (firstOfFile && !it.staged)
      while (i + several < objects.size() && objects[i + several]->kept.path == it.kept.path)
        ++several;
    if (out.size() > 1) out += ',';
    appendJSON(out, it, name, several > 1 ? severalNote(name, name + several - 1) : "");
    if (!it.outside) ++name;
  }
  return out + "]\n";
}

// What the names stand for, kept for `add`.
status keepNames(const gitRepo& git, const std::vector<const item*>& objects, std::size_t first) {
  std::vector<const keptObject*> kept;
  for (const item* it : objects)
    if (!it->outside) kept.push_back(&it->kept);
  return keepPreview(git.files(), git.stateDir(), first, kept);
}

// What git lists, sorted into objects. It owns the outputs that `parsed`
// and `all` point into, so it is never moved.
struct listing {
  std::vector<std::string> out;
  std::shared_ptr<const std::vector<std::string>> headOut;  // the staged work's listing
  diffFilesOutput parsed;
  classified all;
};

// The groups the listing of an index with nothing staged is made of: the
// current directory alone, unless the index is large enough for the
// listing to take a while (its file over `largeIndex` bytes, some 800
// entries), when one `git ls-files` gives the entries to split.
result<std::vector<std::vector<std::string>>> unstagedGroups(const gitRepo& git) {
  constexpr std::uint64_t largeIndex = 64 * 1024;
  const std::vector<std::vector<std::string>> whole = {wholeScope(git.prefix())};
  if (!git.commands().concurrent() || git.indexFile().empty()) return whole;
  const std::optional<platform::fileInfo> index = git.files().info(git.indexFile(), true);
  if (!index || index->size < largeIndex) return whole;
  auto listed = git.commands().run(withScope({"ls-files", "-z"}, git.prefix()));
  if (!listed) return std::unexpected(listed.error());
  return listingGroups(git.commands(), text::splitTerminated(*listed, '\0'), git.prefix());
}

// Lists the changes under the current directory as the run will carve
// them: `git diff-files` when nothing is staged, in parts at once for a
// large index (unstagedGroups); otherwise the staged work's listing against HEAD, and `git
// diff-files` of the paths listed from the index.
status listChanges(const gitRepo& git, const stagedWork& work, listing& l) {
  const bool staged = work.headListingOutput != nullptr;
  if (staged && work.relisted.empty()) {
    l.headOut = work.headListingOutput;
    l.parsed = work.headListing;
  } else {
    std::vector<std::string> args = {"diff-files", "-z", "--patch-with-raw",
                                     "--ignore-submodules=dirty"};
    for (auto& o : diffOptions(3)) args.push_back(std::move(o));
    auto groups =
        staged ? std::vector<std::vector<std::string>>{work.relisted} : unstagedGroups(git);
    if (!groups) return std::unexpected(groups.error());
    auto parsed = listInParts(git.commands(), args, *groups, l.out);
    if (!parsed) return std::unexpected(parsed.error());
    l.parsed = std::move(*parsed);
    if (staged) {
      l.headOut = work.headListingOutput;
      const std::set<std::string> relisted(work.relisted.begin(), work.relisted.end());
      for (const rawEntry& e : work.headListing.entries)
        if (!relisted.contains(e.path)) l.parsed.entries.push_back(e);
      for (const auto& [path, sections] : work.headListing.sections)
        if (!relisted.contains(path)) l.parsed.sections[path] = sections;
    }
  }
  for (const rawEntry& e : l.parsed.entries)
    if (e.status == 'U') return fail("unmerged paths present");
  std::stable_sort(l.parsed.entries.begin(), l.parsed.entries.end(),
                   [](const rawEntry& a, const rawEntry& b) { return a.path < b.path; });
  auto all = classify(git, l.parsed);
  if (!all) return std::unexpected(all.error());
  l.all = std::move(*all);
  return {};
}

// The changes left staged, one object each, their diff HEAD -> index from
// one `git diff-index` call (for the first `maxLeftStagedDiffs` paths; the others
// show why they stay).
status addLeftStaged(const gitRepo& git, const stagedWork& work, classified& all) {
  if (work.leftStaged.empty()) return {};
  std::vector<std::string> args = {"diff-index",
                                   "--cached",
                                   "-z",
                                   "--patch-with-raw",
                                   "--ignore-submodules=none",
                                   "--ita-invisible-in-index"};
  for (auto& o : diffOptions(3)) args.push_back(std::move(o));
  args.push_back(work.base);
  args.push_back("--");
  constexpr std::size_t maxLeftStagedDiffs = 100;
  for (std::size_t i = 0; i < work.leftStaged.size() && i < maxLeftStagedDiffs; ++i)
    args.push_back(work.leftStaged[i].path);
  auto out = git.commands().run(args);
  if (!out) return std::unexpected(out.error());
  auto parsed = parseDiffFiles(*out);
  if (!parsed) return std::unexpected(parsed.error());
  std::map<std::string, const rawEntry*> byPath;
  for (const rawEntry& e : parsed->entries) byPath[e.path] = &e;
  for (const leftStagedPath& left : work.leftStaged) {
    rawEntry e;
    e.path = left.path;
    if (auto found = byPath.find(left.path); found != byPath.end()) e = *found->second;
    auto section = parsed->sections.find(left.path);
    const std::vector<std::string_view>* patch =
        section == parsed->sections.end() ? nullptr : &section->second;
    const std::string file = displayName(std::string_view(left.path).substr(git.prefix().size()));
    item it = wholeItem(e, file, fullBase(e.newOid) + ":staged", patch);
    if (patch == nullptr) it.diff = "staged: " + left.why + "\n";
    it.staged = true;
    all.itemsByPath[left.path].push_back(std::move(it));
  }
  return {};
}

// `path` (a repository path outside the directory `prefix`) as seen from
// there: "../top.txt" from "src/".
std::string fromPrefix(std::string_view prefix, std::string_view path) {
  std::size_t common = 0;  // the length of the directories both begin with
  for (std::size_t i = 0; i < prefix.size() && i < path.size() && prefix[i] == path[i]; ++i)
    if (prefix[i] == '/') common = i + 1;
  std::string out;
  for (std::size_t i = common; i < prefix.size(); ++i)
    if (prefix[i] == '/') out += "../";
  return out + std::string(path.substr(common));
}

// One object for each staged path outside the current directory: a run
// from here does not take it back, and a commit would take it along.
void addOutside(const gitRepo& git, const stagedWork& work, classified& all) {
  for (const std::string& path : work.outside) {
    item it;
    it.kept.path = path;
    it.file = displayName(fromPrefix(git.prefix(), path));
    it.diff = "staged outside the current directory\n";
    it.staged = it.outside = true;
    all.itemsByPath[path].push_back(std::move(it));
  }
}

// One whole-file object for each untracked file the run offers, with its
// opening lines; staging it adds the file as `git add` would. `untracked`
// is what git lists as untracked and the staged new files the run takes
// back; the paths of staged work left staged are not offered (`git rm
// --cached` keeps the file untracked on purpose).
status addNewFiles(const gitRepo& git, const stagedWork& work, std::vector<std::string> untracked,
                   classified& all) {
  std::set<std::string> staying;
  for (const stagedPath& p : work.paths)
    if (!p.takenBack) staying.insert(p.path);
  std::erase_if(untracked, [&](const std::string& p) { return staying.contains(p); });
  auto files = listNewFiles(git, std::move(untracked));
  if (!files) return std::unexpected(files.error());
  for (newFile& f : *files) {
    item it;
    it.kept.path = f.path;
    it.file = displayName(std::string_view(f.path).substr(git.prefix().size()));
    it.kept.anchor = "0:new";
    appendRow(it, {f.diff});
    all.itemsByPath[f.path].push_back(std::move(it));
  }
  return {};
}

// Marks the objects of the paths the run takes back.
void markTakenBack(const stagedWork& work, classified& all) {
  for (const stagedPath& p : work.paths)
    if (p.takenBack)
      if (auto found = all.itemsByPath.find(p.path); found != all.itemsByPath.end())
        for (item& it : found->second) it.wasStaged = true;
}

// The hunks of the text files, each with the file's stamp, or a whole-file
// object for a file with a filter attribute.
status addTextFiles(const gitRepo& git, const std::optional<previewClock>& clock, classified& all) {
  auto filtered = filteredPaths(git, all.texts);
  if (!filtered) return std::unexpected(filtered.error());
  for (const textFile& t : all.texts) {
    const rawEntry& e = *t.entry;
    const std::string file = displayName(std::string_view(e.path).substr(git.prefix().size()));
    auto& list = all.itemsByPath[e.path];
    if (filtered->contains(e.path)) {
      list.push_back(wholeItem(e, file, wholeAnchor(e, t.patch), t.patch));
      continue;
    }
    const std::string head = fileHeader(t.patch);
    const std::string stamp =
        clock ? worktreeStamp(git.files().info(git.top() + "/" + e.path, false), *clock) : "";
    for (std::size_t i = 0; i < t.hunks.size(); ++i) {
      list.push_back(hunkItem(e, file, t.hunks[i], i == 0 ? head : ""));
      list.back().kept.stamp = stamp;
    }
  }
  return {};
}

// What the run begins with: the preview's names and the staged work.
runStart startOf(const stagedWork& work, std::size_t first, std::size_t names) {
  runStart start;
  start.firstName = first;
  start.names = names;
  start.head = work.head;
  start.paths = work.paths;
  return start;
}

}  // namespace

result<previewOutput> previewAll(const gitRepo& git) {
  if (git.stateDir().empty()) return fail("cannot keep the list of changes: no git directory");
  const std::optional<previewClock> clock = stampClock(git.files(), git.stateDir());
  auto work = findStagedWork(git);
  if (!work) return std::unexpected(work.error());
  auto l = std::make_unique<listing>();
  if (status listed = listChanges(git, *work, *l); !listed) return std::unexpected(listed.error());
  const bool hidden = work->untrackedHidden ? *work->untrackedHidden : untrackedFilesHidden(git);
  auto untracked =
      hidden ? result<std::vector<std::string>>(std::vector<std::string>()) : offeredUntracked(git);
  if (!untracked) return std::unexpected(untracked.error());
  untracked->insert(untracked->end(), work->newFilesBack.begin(), work->newFilesBack.end());
  if (status texts = addTextFiles(git, clock, l->all); !texts)
    return std::unexpected(texts.error());
  if (status added = addNewFiles(git, *work, std::move(*untracked), l->all); !added)
    return std::unexpected(added.error());
  if (status left = addLeftStaged(git, *work, l->all); !left) return std::unexpected(left.error());
  markTakenBack(*work, l->all);
  addOutside(git, *work, l->all);

  previewOutput result;
  result.notice = leftStagedNotice(work->leftStaged);
  const std::vector<const item*> objects = inOrder(l->all);
  const std::size_t names = objects.size() - work->outside.size();
  const std::size_t first = firstName(git.files(), git.stateDir(), names);
  if (status kept = keepRunStart(git.files(), git.stateDir(), startOf(*work, first, names)); !kept)
    return std::unexpected(kept.error());
  if (status kept = keepNames(git, objects, first); !kept) return std::unexpected(kept.error());
  result.json = previewJSON(objects, first);
  return result;
}

}  // namespace carve::hunkle
