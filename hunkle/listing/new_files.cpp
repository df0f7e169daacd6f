// The untracked files a run offers, with their opening lines (new_files.h).

#include "hunkle/listing/new_files.h"

#include <algorithm>
#include <array>
#include <set>

#include "text/ascii.h"
#include "text/repo_path.h"
#include "text/utf8.h"

namespace carve::hunkle {
namespace {

// The bytes git looks at to tell a binary file.
constexpr std::size_t binaryProbe = 8000;

std::vector<std::string_view> nulSeparated(std::string_view rest) {
  std::vector<std::string_view> out;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    out.push_back(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  return out;
}

}  // namespace

result<std::vector<std::string>> offeredUntracked(const gitRepo& git) {
  std::vector<std::string> args = {"ls-files", "-z", "--others", "--exclude-standard"};
  if (!git.prefix().empty()) {
    args.push_back("--");
    args.push_back(git.prefix());
  }
  auto out = git.commands().run(args);
  if (!out) return std::unexpected(out.error());
  std::vector<std::string> paths;
  for (std::string_view p : nulSeparated(*out))
    if (!p.empty() && !p.ends_with('/') && !text::whyNameUnshown(p)) paths.emplace_back(p);
  return paths;
}

namespace {

// The paths among `paths` whose `diff` attribute is unset (`-diff`, or the
// `binary` macro): one `git check-attr` call.
result<std::set<std::string>> withoutDiff(const gitRepo& git,
                                          const std::vector<std::string>& paths) {
  std::set<std::string> out;
  if (paths.empty()) return out;
  std::string input;
  for (const std::string& p : paths) input += p + '\0';
  auto attrs = git.commands().run({"check-attr", "-z", "--stdin", "diff"}, input);
  if (!attrs) return std::unexpected(attrs.error());
  const std::vector<std::string_view> fields = nulSeparated(*attrs);
  for (std::size_t i = 0; i + 2 < fields.size(); i += 3)
    if (fields[i + 2] == "unset") out.emplace(fields[i]);
  return out;
}

std::string withThousands(std::uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string sizeText(std::uint64_t size) {
  return withThousands(size) + (size == 1 ? " byte" : " bytes");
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

// What is shown of one untracked file, within what is left of the budget.
std::string shown(const gitRepo& git, const std::string& path, bool noDiff, std::size_t& budget) {
  const std::string at = git.top() + "/" + path;
  const std::optional<platform::fileInfo> info = git.files().info(at, false);
  if (info && info->type == platform::fileInfo::kind::symlink) return "new symbolic link\n";
  const std::string head =
      info && info->ownerExecutable ? "new file mode 100755" : "new file mode 100644";
  const std::uint64_t size = info ? info->size : 0;
  const std::string name = path.substr(path.rfind('/') + 1);
  auto only = [&](std::string_view why) {
    return head + ", " + sizeText(size) + ", not shown: " + std::string(why) + "\n";
  };
  if (namesASecret(name)) return only("its name marks a key or a secret");
  if (noDiff) return only("its diff attribute is unset");
  if (size > newFileShownSize) return only("too large");
  const std::optional<std::string> start = git.files().readPart(at, 0, binaryProbe);
  if (!start) return only("it cannot be read");
  if (start->find('\0') != std::string::npos) return only("binary");
  if (size == 0) return head + ", empty\n";
  const bool whole = start->size() >= size;
  const std::size_t room = std::min(newFileBytes, budget);
  auto [rows, used] = openingRows(*start, whole, newFileLines, room);
  if (!text::isValidUTF8(std::string_view(*start).substr(0, used))) return only("not UTF-8 text");
  if (rows.empty())
    return only(room < newFileBytes ? "no room left in the listing" : "its first line is too long");
  budget -= std::min(budget, rows.size());
  std::string out = head + "\n" + rows;
  if (used < size) out += "\\ " + withThousands(size - used) + " more bytes not shown\n";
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
  std::vector<newFile> out;
  std::size_t budget = newFilesBytes;
  for (const std::string& p : paths) out.push_back({p, shown(git, p, noDiff->contains(p), budget)});
  return out;
}

}  // namespace carve::hunkle
