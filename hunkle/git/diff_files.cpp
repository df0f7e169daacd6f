// The reader of `git diff-files -z --patch-with-raw` output: raw records
// first, then each path's patch, matched by path (diff_files.h).

#include "hunkle/git/diff_files.h"

#include <optional>

#include "hunkle/git/paths.h"
#include "text/split.h"

namespace carve::hunkle {
namespace {

std::unexpected<error> malformed() {
  return fail("malformed diff-files output");
}

// The path of a "diff --git a/P b/P" line (no renames, so both names agree).
std::optional<std::string> headerPath(std::string_view line) {
  std::string_view rest = line.substr(11);
  if (!rest.empty() && rest.front() == '"') {
    // A backslash is skipped together with the character after it, so an escaped quote does not
    // end the name.
    std::size_t i = 1;
    while (i < rest.size() && rest[i] != '"') i += rest[i] == '\\' ? 2 : 1;
    auto name = unquoteName(rest.substr(0, i + 1));
    if (!name || !name->starts_with("a/")) return std::nullopt;
    return name->substr(2);
  }
  // Unquoted, the rest is "a/P b/P", 2n + 5 bytes for a path of n, so its length is odd. Halving
  // it, not splitting at a space, keeps paths with spaces whole: "a/x y b/x y" has 11 bytes, and
  // (11 - 5) / 2 = 3 gives "x y".
  if (rest.size() < 5 || rest.size() % 2 == 0 || !rest.starts_with("a/")) return std::nullopt;
  return std::string(rest.substr(2, (rest.size() - 5) / 2));
}

}  // namespace

result<diffFilesOutput> parseDiffFiles(std::string_view out) {
  diffFilesOutput result;
  while (!out.empty() && out.front() == ':') {
    std::size_t end = out.find('\0');
    if (end == std::string_view::npos) return malformed();
    std::string_view head = out.substr(1, end - 1);
    out.remove_prefix(end + 1);
    std::size_t pathEnd = out.find('\0');
    if (pathEnd == std::string_view::npos) return malformed();
    rawEntry e;
    e.path = out.substr(0, pathEnd);
    out.remove_prefix(pathEnd + 1);
    // Taken before the split, because such a record does not have the five fields required below;
    // its modes and ids stay empty.
    if (head.starts_with(':')) {  // a combined record: the path is unmerged
      e.status = 'U';
      result.entries.push_back(std::move(e));
      continue;
    }
    const std::vector<std::string_view> fields = text::split(head, ' ');
    if (fields.size() != 5 || fields[4].empty()) return malformed();
    e.oldMode = fields[0];
    e.newMode = fields[1];
    e.oldOid = fields[2];
    e.newOid = fields[3];
    e.status = fields[4].front();
    result.entries.push_back(std::move(e));
  }
  // A NUL parts the records from the patch; left in, it would hide the first "diff --git " from
  // the line test.
  if (!out.empty() && out.front() == '\0') out.remove_prefix(1);

  std::optional<std::string> path;
  std::size_t start = 0, pos = 0;
  // Files the text from start up to end under the current path, or drops it when there is none. It
  // must run before path and start change.
  auto close = [&](std::size_t end) {
    if (path) result.sections[*path].push_back(out.substr(start, end - start));
  };
  while (pos < out.size()) {
    std::size_t end = out.find('\n', pos);
    if (end == std::string_view::npos) end = out.size();
    std::string_view line = out.substr(pos, end - pos);
    if (line.starts_with("diff --git ")) {
      close(pos);
      path = headerPath(line);
      start = pos;
    } else if (line.starts_with("diff --cc ")) {
      close(pos);
      // Without the reset, the next close would file the previous path's section a second time,
      // with this combined patch at its end.
      path.reset();
    }
    pos = end + 1;
  }
  close(out.size());
  return result;
}

std::string newOidOf(std::string_view section) {
  // "index 1a..2b 100644" gives "2b": the id ends at the space before a mode, or at the line's
  // end.
  std::size_t at = section.find("\nindex ");
  if (at == std::string_view::npos) return "";
  std::string_view rest = section.substr(at + 7);
  std::size_t dots = rest.find("..");
  if (dots == std::string_view::npos) return "";
  rest.remove_prefix(dots + 2);
  return std::string(rest.substr(0, rest.find_first_of(" \n")));
}

bool isBinarySection(std::string_view section) {
  // Only header lines can start with "Binary files": hunk rows start with a tag.
  std::size_t hunk = section.find("\n@@ ");
  std::size_t at = section.find("\nBinary files ");
  return at != std::string_view::npos && (hunk == std::string_view::npos || at < hunk);
}

// The readers above lean on these: the prefixes and --no-renames give headerPath two equal names,
// and --full-index lets newOidOf return whole ids.
std::vector<std::string> diffOptions(std::size_t context) {
  return {"--no-color",
          "--no-ext-diff",
          "--no-textconv",
          "--no-renames",
          "--diff-algorithm=myers",
          "--indent-heuristic",
          "-U" + std::to_string(context),
          "--inter-hunk-context=0",
          "--src-prefix=a/",
          "--dst-prefix=b/",
          "--full-index"};
}

}  // namespace carve::hunkle
