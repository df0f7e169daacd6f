#include "driver/bite.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <set>

#include "text/ascii.h"
#include "text/repo_path.h"
#include "text/split.h"
#include "text/utf8.h"

namespace carve {

// The default budget, from what one answer can hold in time:
//   - the deadline is 120 s, of which 100 s are left to the answer once the
//     request is sent and the model has begun (a margin of a sixth);
//   - the model writes 40 output tokens a second at the least (public
//     figures for deepseek-v4-flash give 40 to 85): 4,000 tokens;
//   - it thinks before it answers, and its reasoning counts as output: it is
//     taken to be as long as the answer itself, so the answer has 2,000;
//   - measured on answers for real change sets of 38 to 195 changes
//     (bench/README.md, "Model in the loop"), an answer spends 35 to 63
//     tokens per change it places, commit messages included; 48 halfway.
// 2,000 / 48 = 41: 40 changes.
const std::size_t defaultChangeBudget = 40;

result<std::size_t> changeBudget(const platform::environment& env) {
  const std::optional<std::string> set = env.get("GIT_CARVE_MAX_CHANGES");
  if (!set) return defaultChangeBudget;
  const std::string_view value = text::trim(*set);
  const std::optional<std::size_t> n = text::readDecimal(value);
  if (!n || *n == 0)
    return fail("GIT_CARVE_MAX_CHANGES must be a whole number of changes from 1 up, not \"" +
                std::string(value) + "\"");
  return *n;
}

namespace {

// A folder of the changes left to take: its files with how many changes
// each has, and its subfolders, by name.
struct folder {
  std::map<std::string, std::size_t> files;
  std::map<std::string, std::unique_ptr<folder>> folders;
  std::size_t count = 0;  // changes in it and below
};

void addFile(folder& root, const std::string& path, std::size_t changes) {
  folder* at = &root;
  const std::vector<std::string_view> parts = text::split(path, '/');
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    at->count += changes;
    auto& next = at->folders[std::string(parts[i])];
    if (!next) next = std::make_unique<folder>();
    at = next.get();
  }
  at->count += changes;
  at->files[std::string(parts.back())] += changes;
}

// Takes from `f` (at `prefix`, "" or "src/") what fits in `left`, whole
// folders first where they fit, into `takenFolders` and `takenFiles`.
void fill(const folder& f, const std::string& prefix, std::size_t& left,
          std::set<std::string>& takenFolders, std::set<std::string>& takenFiles) {
  // Folders and files in one path order, as git lists them.
  std::map<std::string, bool> names;  // name -> is a folder
  for (const auto& [name, sub] : f.folders) names[name + "/"] = true;
  for (const auto& [name, count] : f.files) names[name] = false;
  for (const auto& [name, isFolder] : names) {
    if (left == 0) return;
    if (isFolder) {
      const folder& sub = *f.folders.at(name.substr(0, name.size() - 1));
      if (sub.count <= left) {
        left -= sub.count;
        takenFolders.insert(prefix + name);
      } else {
        fill(sub, prefix + name, left, takenFolders, takenFiles);
      }
    } else if (const std::size_t count = f.files.at(name); count <= left) {
      left -= count;
      takenFiles.insert(prefix + name);
    }
  }
}

bool inFolder(const std::string& path, const std::set<std::string>& folders) {
  for (std::size_t slash = path.find('/'); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    if (folders.contains(path.substr(0, slash + 1))) return true;
  return false;
}

}  // namespace

bite chooseBite(const std::vector<previewHunk>& hunks, const std::vector<std::string>& untracked,
                std::size_t budget) {
  bite out;
  out.total = hunks.size() + untracked.size();
  std::map<std::string, std::size_t> perFile;
  std::set<std::string> staged;
  for (const previewHunk& h : hunks) {
    const std::string file = text::normalizeRepoPath(h.File);
    ++perFile[file];
    if (h.Staged || h.WasStaged) staged.insert(file);
  }
  for (const std::string& path : untracked) ++perFile[text::normalizeRepoPath(path)];

  std::set<std::string> files;  // taken whole, besides the folders
  std::set<std::string> folders;
  std::size_t left = budget;
  for (const std::string& file : staged) {
    files.insert(file);
    left -= std::min(left, perFile.at(file));
  }
  folder root;
  for (const auto& [file, count] : perFile)
    if (!staged.contains(file)) addFile(root, file, count);
  fill(root, "", left, folders, files);
  // One file larger than the whole budget: a bite of its own.
  if (files.empty() && folders.empty() && !perFile.empty()) files.insert(perFile.begin()->first);
  std::set_union(files.begin(), files.end(), folders.begin(), folders.end(),
                 std::back_inserter(out.places));

  const auto taken = [&](const std::string& path) {
    const std::string file = text::normalizeRepoPath(path);
    return files.contains(file) || inFolder(file, folders);
  };
  for (std::size_t i = 0; i < hunks.size(); ++i)
    if (taken(hunks[i].File)) out.hunks.push_back(i);
  for (std::size_t i = 0; i < untracked.size(); ++i)
    if (taken(untracked[i])) out.untracked.push_back(i);
  return out;
}

std::string deadlineHint(std::size_t sent) {
  return "the model must answer within 120 s, and an answer for " + std::to_string(sent) +
         (sent == 1 ? " change" : " changes") +
         " took longer: carve fewer at a time with GIT_CARVE_MAX_CHANGES (" +
         std::to_string(std::max<std::size_t>(1, sent / 2)) + ", say) or name path filters";
}

std::string biteLine(const bite& b) {
  std::string line = "carved " + std::to_string(b.taken()) + " of " + std::to_string(b.total) +
                     (b.total == 1 ? " change (" : " changes (");
  line += text::joinBounded(b.places, 3);
  const std::size_t remain = b.total - b.taken();
  return line + "); " + std::to_string(remain) + (remain == 1 ? " remains" : " remain") +
         ": run git carve again";
}

}  // namespace carve
