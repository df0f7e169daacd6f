/*
 * Lists unstaged changes as JSON, built from one patch-with-raw run of git diff-files. The entries
 * are parsed, refused if any is unmerged, and sorted. A first pass over them makes the whole-file
 * and mode items and sets aside the files that have text hunks. One check-attr call then tells
 * which of those pass through a filter; these become a single item, the others one item per hunk.
 * Items gather in a map keyed by path, which sets the order of the output.
 */
#include "hunkle/preview.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <vector>

#include "hunkle/diff_files.h"
#include "hunkle/notation.h"
#include "hunkle/paths.h"
#include "hunkle/unified_diff.h"
#include "json/json.h"

namespace carve::hunkle {
namespace {

// The diff text of one item is cut after this many rows or bytes.
constexpr std::size_t maxDiffRows = 400;
constexpr std::size_t maxDiffBytes = 32 * 1024;

// Whole-file and mode items leave the line numbers, counts, function and lines at their defaults.
// A non-empty oldMode is what makes toJSON write the two mode keys.
struct item {
  std::string file, anchor, status, function, lines, diff, oldMode, newMode;
  bool whole = false, truncated = false;
  std::size_t oldStart = 0, oldCount = 0, newStart = 0, newCount = 0, added = 0, removed = 0;
};

// Starts with a comma, so another member must already be in the object. The key is written without
// escaping.
void addNumber(std::string& out, std::string_view key, std::size_t n) {
  out += ",\"";
  out += key;
  out += "\":" + std::to_string(n);
}
void addString(std::string& out, std::string_view key, std::string_view s) {
  out += ",\"";
  out += key;
  out += "\":";
  json::writeString(out, s);
}

std::string toJSON(const item& it) {
  std::string out = "{\"file\":";
  json::writeString(out, it.file);
  addString(out, "anchor", it.anchor);
  addString(out, "status", it.status);
  out += std::string(",\"whole_file\":") + (it.whole ? "true" : "false");
  addNumber(out, "old_start", it.oldStart);
  addNumber(out, "old_count", it.oldCount);
  addNumber(out, "new_start", it.newStart);
  addNumber(out, "new_count", it.newCount);
  addString(out, "function", it.function);
  addNumber(out, "added", it.added);
  addNumber(out, "removed", it.removed);
  addString(out, "lines", it.lines);
  addString(out, "diff", it.diff);
  out += std::string(",\"truncated\":") + (it.truncated ? "true" : "false");
  if (!it.oldMode.empty()) {
    addString(out, "old_mode", it.oldMode);
    addString(out, "new_mode", it.newMode);
  }
  return out + "}";
}

// Appends a row unless the text is already full; notes the cut.
void appendRow(item& it, std::size_t& rows, std::string_view row) {
  // Once a row has been refused, later ones are too, even if they would fit, so the diff is an
  // unbroken beginning made of whole rows. At 32760 bytes, a row of 9 would reach 32769 and is
  // cut.
  if (it.truncated || rows >= maxDiffRows || it.diff.size() + row.size() > maxDiffBytes) {
    it.truncated = true;
    return;
  }
  it.diff += row;
  ++rows;
}

item hunkItem(const rawEntry& e, std::string_view file, const diffHunk& h) {
  item it;
  it.file = file;
  it.status = e.status == 'A' ? "added" : e.status == 'D' ? "deleted" : "modified";
  std::string base = baseOf(e.oldOid);
  // Builds the form that parseAnchor reads as a hunk, such as "0123456789ab:11,5:89abcdef".
  it.anchor = base + ":" + std::to_string(h.newStart) + "," + std::to_string(h.newCount) + ":" +
              changeHash(h.rows);
  it.lines = hunkLineSpec(base, h);
  it.oldStart = h.oldStart;
  it.oldCount = h.oldCount;
  it.newStart = h.newStart;
  it.newCount = h.newCount;
  it.function = h.function;
  // Removed rows show their old line number, the others their new one, and context advances both.
  // Unlike in hunkLineSpec, a side with count 0 needs no adjustment, because no row then prints
  // that side's number.
  std::size_t o = h.oldStart, n = h.newStart, rows = 0;
  // The header counts towards the row limit as well. The added and removed totals below keep
  // counting after the text is cut, so they describe the whole hunk.
  appendRow(it, rows, std::string(h.header) + "\n");
  for (const diffRow& r : h.rows) {
    std::string row(1, r.tag);
    if (r.tag == '-') {
      row += std::to_string(o++);
      ++it.removed;
    } else {
      row += std::to_string(n++);
      if (r.tag == ' ')
        ++o;
      else
        ++it.added;
    }
    row += '|';
    row += r.text;
    row += '\n';
    appendRow(it, rows, row);
    if (r.noNewline) appendRow(it, rows, "\\ No newline at end of file\n");
  }
  return it;
}

// A whole-file item: its diff is git's own text for the change.
item wholeItem(std::string_view file, std::string status, std::string anchor,
               const std::vector<std::string_view>* patch) {
  item it;
  it.file = file;
  it.status = std::move(status);
  it.whole = true;
  it.anchor = std::move(anchor);
  std::size_t rows = 0;
  if (patch != nullptr)
    for (std::string_view section : *patch) {
      // pos stays on the newline before the next row. The pos + 1 test keeps the final newline
      // from producing an empty row, and a last row without a newline is still taken.
      std::size_t pos = section.find('\n');  // skip the "diff --git" line
      while (pos != std::string_view::npos && pos + 1 < section.size()) {
        std::size_t end = section.find('\n', pos + 1);
        std::size_t stop = end == std::string_view::npos ? section.size() : end + 1;
        std::string_view row = section.substr(pos + 1, stop - pos - 1);
        // Text rows begin with a tag character, so only git's header line can match "index ".
        if (!row.starts_with("index ")) appendRow(it, rows, row);
        pos = end;
      }
    }
  return it;
}

// Compares the leading digits of a git mode: 160000 is a submodule, 120000 a symlink.
bool isType(std::string_view mode, std::string_view type) {
  return mode.starts_with(type);
}

}  // namespace

result<std::string> previewAll(const gitRepo& git) {
  std::vector<std::string> args = {"diff-files", "-z", "--patch-with-raw",
                                   "--ignore-submodules=dirty"};
  for (auto& o : diffOptions(3)) args.push_back(std::move(o));
  if (!git.prefix().empty()) {
    args.push_back("--");
    args.push_back(git.prefix());
  }
  auto out = git.run(args);
  if (!out) return std::unexpected(out.error());
  auto parsed = parseDiffFiles(*out);
  if (!parsed) return std::unexpected(parsed.error());
  std::vector<rawEntry>& entries = parsed->entries;
  for (const rawEntry& e : entries)
    if (e.status == 'U') return fail("unmerged paths present");
  // Has to come before the loop below, which stores pointers to entries; sorting later would make
  // them point at other files.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const rawEntry& a, const rawEntry& b) { return a.path < b.path; });

  // Files whose hunks are listed line by line, unless a filter attribute
  // makes their stored form something other than their text.
  struct textFile {
    // Both pointers lead into `parsed`, which must stay unchanged while `texts` is in use.
    const rawEntry* entry;
    const std::vector<std::string_view>* patch;
    std::vector<diffHunk> hunks;
  };
  std::vector<textFile> texts;
  std::map<std::string, std::vector<item>> itemsByPath;
  for (const rawEntry& e : entries) {
    auto found = parsed->sections.find(e.path);
    const std::vector<std::string_view>* patch =
        found == parsed->sections.end() ? nullptr : &found->second;
    // Git was limited to the prefix, so each path begins with it and the cut leaves a name
    // relative to the current directory.
    std::string file = displayName(std::string_view(e.path).substr(git.prefix().size()));
    std::string base = baseOf(e.oldOid);
    // A type change can come as two sections, a deletion and then a creation; the last one carries
    // the new blob.
    std::string newOid = patch != nullptr ? newOidOf(patch->back()) : "";
    std::string wholeAnchor =
        base + ":whole:" + (newOid.size() >= 8 ? newOid.substr(0, 8) : "00000000");
    auto& list = itemsByPath[e.path];
    bool gitlink = isType(e.oldMode, "16") || isType(e.newMode, "16");
    bool link = isType(e.oldMode, "12") || isType(e.newMode, "12");
    bool binary = false;
    if (patch != nullptr)
      for (auto section : *patch) binary |= isBinarySection(section);
    // Tested first, because a file turned into a symlink also has a link mode and would otherwise
    // be listed as "symlink".
    if (e.status == 'T') {
      list.push_back(wholeItem(file, "typechange", wholeAnchor, patch));
    } else if (gitlink) {
      if (patch != nullptr) list.push_back(wholeItem(file, "submodule", wholeAnchor, patch));
    } else if (link) {
      if (patch != nullptr) list.push_back(wholeItem(file, "symlink", wholeAnchor, patch));
    } else if (binary) {
      list.push_back(wholeItem(file, "binary", wholeAnchor, patch));
    } else {
      // Added and deleted files also differ in mode, as one side is 000000, hence the test for
      // 'M'. Hunks of the same file still follow as separate items.
      if (e.status == 'M' && e.oldMode != e.newMode) {
        item m = wholeItem(file, "mode", base + ":mode:" + e.newMode, nullptr);
        m.diff = "old mode " + e.oldMode + "\nnew mode " + e.newMode + "\n";
        m.oldMode = e.oldMode;
        m.newMode = e.newMode;
        list.push_back(std::move(m));
      }
      std::vector<diffHunk> hunks;
      if (patch != nullptr) {
        auto h = parseHunks(patch->back());
        if (!h) return std::unexpected(h.error());
        hunks = std::move(*h);
      }
      if (!hunks.empty()) {
        // Held back until the filter attribute is known. The mode item, if there is one, is
        // already in the list and so comes before the hunks.
        texts.push_back({&e, patch, std::move(hunks)});
      } else if (e.status == 'D') {
        // Reached when a deleted file has no hunks, as when it was empty. Text files with content
        // are listed by hunk even when added or deleted.
        list.push_back(wholeItem(file, "deleted", base + ":delete", patch));
      } else if (e.status == 'A') {
        list.push_back(wholeItem(file, "added", wholeAnchor, patch));
      }
    }
  }

  // One check-attr call for every text file with hunks.
  std::map<std::string, bool> filtered;
  if (!texts.empty()) {
    std::string input;
    for (const auto& t : texts) input += t.entry->path + '\0';
    auto attrs = git.run({"check-attr", "-z", "--stdin", "filter"}, input);
    if (!attrs) return std::unexpected(attrs.error());
    std::string_view a = *attrs;
    // With -z the output is a run of path, attribute and value, each ended by a NUL. A missing
    // last NUL empties `a`, so the loop still ends.
    while (!a.empty()) {
      std::string_view fields[3];
      for (auto& f : fields) {
        std::size_t z = a.find('\0');
        f = a.substr(0, z);
        a.remove_prefix(z == std::string_view::npos ? a.size() : z + 1);
      }
      // The remaining values, a driver's name or a bare "set", count as filtered.
      if (fields[2] != "unspecified" && fields[2] != "unset")
        filtered[std::string(fields[0])] = true;
    }
  }
  for (const auto& t : texts) {
    const rawEntry& e = *t.entry;
    std::string file = displayName(std::string_view(e.path).substr(git.prefix().size()));
    auto& list = itemsByPath[e.path];
    if (filtered.contains(e.path)) {
      std::string newOid = newOidOf(t.patch->back());
      list.push_back(
          wholeItem(file, "filtered", baseOf(e.oldOid) + ":whole:" + newOid.substr(0, 8), t.patch));
      continue;
    }
    for (const diffHunk& h : t.hunks) list.push_back(hunkItem(e, file, h));
  }

  std::string json = "[";
  for (const auto& [path, list] : itemsByPath)
    for (const item& it : list) {
      // A length above 1 means an item already follows the opening bracket. Paths with an empty
      // list add nothing.
      if (json.size() > 1) json += ',';
      json += toJSON(it);
    }
  return json + "]\n";
}

}  // namespace carve::hunkle
