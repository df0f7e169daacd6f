// The untracked files a run offers, with their opening lines (new_files.h).

#include "hunkle/listing/new_files.h"

#include <algorithm>
#include <array>
#include <set>

#include "hunkle/git/attributes.h"
#include "hunkle/git/paths.h"
#include "text/ascii.h"
#include "text/repo_path.h"
#include "text/split.h"
#include "text/utf8.h"

namespace carve::hunkle {
namespace {

// The bytes git looks at to tell a binary file.
constexpr std::size_t binaryProbe = 8000;

}  // namespace

result<std::vector<std::string>> offeredUntracked(const gitRepo& git) {
  auto out = git.commands().run(
      withScope({"ls-files", "-z", "--others", "--exclude-standard"}, git.prefix()));
  if (!out) return std::unexpected(out.error());
  std::vector<std::string> paths;
  for (std::string_view p : text::splitTerminated(*out, '\0'))
    if (!p.empty() && !p.ends_with('/') && !text::whyNameUnshown(p)) paths.emplace_back(p);
  return paths;
}

namespace {

// The paths among `paths` whose `diff` attribute is unset (`-diff`, or the
// `binary` macro).
result<std::set<std::string>> withoutDiff(const gitRepo& git,
                                          const std::vector<std::string>& paths) {
  auto values = attributeValues(git.commands(),
                                std::vector<std::string_view>(paths.begin(), paths.end()), "diff");
  if (!values) return std::unexpected(values.error());
  std::set<std::string> out;
  for (const auto& [path, value] : *values)
    if (value == "unset") out.insert(path);
  return out;
}

std::string sizeText(std::uint64_t size) {
  return text::groupThousands(size) + (size == 1 ? " byte" : " bytes");
}

// The opening rows of `text`, the part of a file read: whole lines, at most
// `maxLines` of them and `maxBytes` bytes, a last line without its line
// feed only when the text ends there (`whole`). Returns the rows and how
// many bytes of `text` they show.
std::pair<std::string, std::size_t> openingRows(std::string_view text, bool whole,
                                                std::size_t maxLines, std::size_t maxBytes) {
  std::string rows;
  std::size_t used = 0, lines = 0;
  while (used < text.size() && lines < maxLines) {
    const std::size_t nl = text.find('\n', used);
    if (nl == std::string_view::npos && !whole) break;
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    if (end - used > maxBytes - std::min(maxBytes, rows.size())) break;
    rows += '+';
    rows.append(text.substr(used, end - used));
    if (nl == std::string_view::npos) rows += "\n\\ No newline at end of file\n";
    used = end;
    ++lines;
  }
  return {rows, used};
}

// What is read of one untracked file to show it: either its text in full
// (`fixed`: a link, an empty file, or a file shown by name and size), or its
// opening bytes, whose rows are cut to the room the file gets.
struct probe {
  std::string head;  // "new file mode 100644" or "... 100755"
  std::uint64_t size = 0;
  std::string start;  // its first bytes, up to binaryProbe
  std::string fixed;  // what is shown whatever the room; "" when rows are
  // The rows shown with `room` bytes of them, and how many bytes of the file
  // they show.
  std::pair<std::string, std::size_t> rows(std::size_t room) const {
    return openingRows(start, start.size() >= size, newFileLines, room);
  }
};

probe probeOf(const gitRepo& git, const std::string& path, bool noDiff) {
  const std::string at = git.top() + "/" + path;
  const std::optional<platform::fileInfo> info = git.files().info(at, false);
  probe p;
  if (info && info->type == platform::fileInfo::kind::symlink) {
    p.fixed = "new symbolic link\n";
    return p;
  }
  p.head = info && info->ownerExecutable ? "new file mode 100755" : "new file mode 100644";
  p.size = info ? info->size : 0;
  const std::string name = path.substr(path.rfind('/') + 1);
  auto only = [&](std::string_view why) {
    p.fixed = p.head + ", " + sizeText(p.size) + ", not shown: " + std::string(why) + "\n";
    return p;
  };
  if (namesASecret(name)) return only("its name marks a key or a secret");
  if (noDiff) return only("its diff attribute is unset");
  if (p.size > newFileShownSize) return only("too large");
  std::optional<std::string> start = git.files().readPart(at, 0, binaryProbe);
  if (!start) return only("it cannot be read");
  if (start->find('\0') != std::string::npos) return only("binary");
  if (p.size == 0) {
    p.fixed = p.head + ", empty\n";
    return p;
  }
  p.start = std::move(*start);
  return p;
}

// What is shown of a file read as `p`, its rows within `room` bytes.
std::string shown(const probe& p, std::size_t room) {
  if (!p.fixed.empty()) return p.fixed;
  auto only = [&](std::string_view why) {
    return p.head + ", " + sizeText(p.size) + ", not shown: " + std::string(why) + "\n";
  };
  auto [rows, used] = p.rows(room);
  if (!text::isValidUTF8(std::string_view(p.start).substr(0, used))) return only("not UTF-8 text");
  if (rows.empty())
    return only(room < newFileBytes ? "no room left in the listing" : "its first line is too long");
  std::string out = p.head + "\n" + rows;
  if (used < p.size) out += "\\ " + text::groupThousands(p.size - used) + " more bytes not shown\n";
  return out;
}

}  // namespace

bool untrackedFilesHidden(const gitRepo& git) {
  auto value = git.commands().run({"config", "--get", "status.showUntrackedFiles"});
  if (!value) return false;
  const std::string v = text::asciiLower(text::trim(*value));
  return v == "no" || v == "false" || v == "off" || v == "0";
}

bool namesASecret(std::string_view name) {
  const std::string n = text::asciiLower(name);
  const std::string_view s = n;
  if (s.starts_with(".env")) return true;
  for (std::string_view end : {".pem", ".key", ".p12", ".pfx", ".jks", ".keystore", ".kdbx"})
    if (s.ends_with(end)) return true;
  for (std::string_view start :
       {"id_rsa", "id_dsa", "id_ecdsa", "id_ed25519", "credentials", "secret"})
    if (s.starts_with(start)) return true;
  return s == ".netrc" || s == ".pgpass" || s == ".htpasswd";
}

result<std::vector<newFile>> listNewFiles(const gitRepo& git, std::vector<std::string> paths) {
  auto noDiff = withoutDiff(git, paths);
  if (!noDiff) return std::unexpected(noDiff.error());
  std::sort(paths.begin(), paths.end());
  std::vector<probe> probes;
  probes.reserve(paths.size());
  for (const std::string& p : paths) probes.push_back(probeOf(git, p, noDiff->contains(p)));

  // The listing's room is shared out fairly: the files that would show the
  // least take their rows first, and each file after them gets an even
  // share of what is left, so every file shows its opening lines and what a
  // short file leaves goes to the longer ones. When the shares fall below
  // newFileLeast, the files that show least take that much each, as long as
  // the room lasts.
  std::vector<std::size_t> order, wanted(probes.size(), 0);
  for (std::size_t i = 0; i < probes.size(); ++i) {
    if (!probes[i].fixed.empty()) continue;
    wanted[i] = probes[i].rows(newFileBytes).first.size();
    order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return wanted[a] < wanted[b]; });
  std::vector<std::size_t> room(probes.size(), newFileBytes);
  std::size_t left = newFilesBytes;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::size_t share = std::max(left / (order.size() - k), newFileLeast);
    const std::size_t i = order[k];
    room[i] = share <= left ? std::min(newFileBytes, share) : 0;
    left -= std::min(left, probes[i].rows(room[i]).first.size());
  }

  std::vector<newFile> out;
  out.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i)
    out.push_back({paths[i], shown(probes[i], room[i])});
  return out;
}

}  // namespace carve::hunkle
