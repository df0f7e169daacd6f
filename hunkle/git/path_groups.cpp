// Groups of paths, each listed by a git process of its own, all at once
// (path_groups.h).

#include "hunkle/git/path_groups.h"

#include <algorithm>
#include <future>
#include <iterator>
#include <map>
#include <utility>

#include "platform/process.h"

namespace carve::hunkle {
namespace {

// A directory or a file under the scope, and the paths under it.
struct unit {
  std::string name;                    // repository path
  // These are views into the caller's path strings, so they stay valid when a unit is moved or
  // split.
  std::vector<std::string_view> held;  // the paths under it, relative to "NAME/"
  bool isPath = false;                 // the name is itself one of the paths

  std::size_t weight() const { return held.size() + (isPath ? 1 : 0); }
  // A unit that is itself a path must stay whole: its own name is not in `held`, so splitting
  // would lose it.
  bool splittable() const { return !isPath && !held.empty(); }
};

// The units of `paths` (relative to `dir`, "" or ending in '/'): one for
// each first name, in order.
std::vector<unit> unitsOf(std::string_view dir, const std::vector<std::string_view>& paths) {
  // With `dir` "src/", the paths "a.c", "lib/x" and "lib/y" give two units: "src/a.c", itself a
  // path, and "src/lib", holding "x" and "y". A name can be both when a path and paths below it
  // are listed.
  std::map<std::string_view, unit> byName;
  for (std::string_view p : paths) {
    const std::size_t slash = p.find('/');
    unit& u = byName[p.substr(0, slash)];
    if (slash == std::string_view::npos)
      u.isPath = true;
    else
      u.held.push_back(p.substr(slash + 1));
  }
  std::vector<unit> out;
  out.reserve(byName.size());
  for (auto& [first, u] : byName) {
    u.name = std::string(dir);
    u.name += first;
    out.push_back(std::move(u));
  }
  return out;
}

// A bound on the pathspecs of a listing, whatever the tree.
constexpr std::size_t maxUnits = 256;

}  // namespace

// An empty list means no pathspec at all, which makes git list everything.
std::vector<std::string> wholeScope(std::string_view prefix) {
  if (prefix.empty()) return {};
  return {std::string(prefix)};
}

std::size_t listingParts(std::size_t paths) {
  // 999 paths stay in one listing, 1000 make 2 and 2600 make 5; from 4000 on it is 8, unless fewer
  // processors are usable.
  constexpr std::size_t least = 1000, each = 500, most = 8;
  if (paths < least) return 1;
  return std::clamp<std::size_t>(paths / each, 1, std::min(platform::usableProcessors(), most));
}

// An empty result means that splitting is not worthwhile or not possible, and listingGroups then
// lists the whole scope at once.
std::vector<std::vector<std::string>> pathGroups(std::vector<std::string_view> paths,
                                                 std::string_view prefix, std::size_t parts) {
  // This has to come before the prefix is cut off, which would otherwise eat into paths outside
  // the scope.
  std::erase_if(paths, [&](std::string_view p) {
    return !p.starts_with(prefix) || p.size() == prefix.size();
  });
  for (std::string_view& p : paths) p.remove_prefix(prefix.size());
  // A repeated path would count twice in the weights; sorting first brings repeats together for
  // `unique`.
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  if (parts < 2 || paths.size() < 2) return {};

  // The biggest directory is split into what it holds while it is more
  // than a group's share.
  std::vector<unit> units = unitsOf(prefix, paths);
  // Rounded up: 10 paths in 4 parts make a share of 3.
  const std::size_t share = (paths.size() + parts - 1) / parts;
  while (units.size() < maxUnits) {
    auto biggest = units.end();
    for (auto u = units.begin(); u != units.end(); ++u)
      if (u->splittable() && (biggest == units.end() || u->weight() > biggest->weight()))
        biggest = u;
    if (biggest == units.end() || biggest->weight() <= share) break;
    // Moved out before the erase, because its name and paths are still needed to build the inner
    // units.
    const unit whole = std::move(*biggest);
    units.erase(biggest);
    std::vector<unit> inner = unitsOf(whole.name + "/", whole.held);
    units.insert(units.end(), std::make_move_iterator(inner.begin()),
                 std::make_move_iterator(inner.end()));
  }
  if (units.size() < 2) return {};

  // The heaviest first, each to the lightest group so far.
  std::stable_sort(units.begin(), units.end(),
                   [](const unit& a, const unit& b) { return a.weight() > b.weight(); });
  // No more groups than units, and each unit weighs at least 1, so every group receives one before
  // any gets a second. That matters because listInParts runs an empty group without pathspecs,
  // which would list everything.
  std::vector<std::vector<std::string>> groups(std::min(parts, units.size()));
  std::vector<std::size_t> load(groups.size(), 0);
  for (unit& u : units) {
    // Weights 5, 4, 3, 2 in two groups: 5 goes to the first, 4 and 3 to the second, then 2 to the
    // first, leaving 7 and 7.
    const std::size_t g = std::min_element(load.begin(), load.end()) - load.begin();
    load[g] += u.weight();
    groups[g].push_back(std::move(u.name));
  }
  for (auto& g : groups) std::sort(g.begin(), g.end());
  return groups;
}

std::vector<std::vector<std::string>> listingGroups(const gitCommands& git,
                                                    const std::vector<std::string_view>& paths,
                                                    std::string_view prefix) {
  // A `git` that cannot run concurrently gets a single group, so its commands stay the same
  // whatever the number of paths.
  auto groups = git.concurrent() ? pathGroups(paths, prefix, listingParts(paths.size()))
                                 : std::vector<std::vector<std::string>>();
  if (groups.empty()) groups.push_back(wholeScope(prefix));
  return groups;
}

// On success `outputs` holds the raw text of each group in group order, and the result joins what
// was parsed from them.
result<diffFilesOutput> listInParts(const gitCommands& git, const std::vector<std::string>& args,
                                    const std::vector<std::vector<std::string>>& groups,
                                    std::vector<std::string>& outputs) {
  auto listGroup = [&](std::size_t i) {
    std::vector<std::string> a = args;
    if (!groups[i].empty()) a.push_back("--");
    a.insert(a.end(), groups[i].begin(), groups[i].end());
    return git.run(a);
  };
  std::vector<result<std::string>> listed(groups.size());
  if (git.concurrent() && groups.size() > 1) {
    // The tasks use `args`, `groups` and `git` by reference. A future from std::async waits for
    // its task when destroyed, so they cannot outlast this block even if an exception leaves it.
    std::vector<std::future<result<std::string>>> others;
    for (std::size_t i = 1; i < groups.size(); ++i)
      others.push_back(std::async(std::launch::async, listGroup, i));
    // The first group runs on the calling thread, so n groups need n - 1 more.
    listed[0] = listGroup(0);
    for (std::size_t i = 1; i < groups.size(); ++i) listed[i] = others[i - 1].get();
  } else {
    for (std::size_t i = 0; i < groups.size(); ++i) listed[i] = listGroup(i);
  }
  outputs.clear();
  for (result<std::string>& out : listed) {
    // Errors are looked at after all groups have finished, and the first one in group order is
    // returned, whichever failed first in time.
    if (!out) return std::unexpected(out.error());
    outputs.push_back(std::move(*out));
  }
  diffFilesOutput joined;
  for (const std::string& out : outputs) {
    auto parsed = parseDiffFiles(out);
    if (!parsed) return std::unexpected(parsed.error());
    // The groups should not overlap, so a path with sections in two outputs is an error and not
    // something to merge.
    for (auto& [path, sections] : parsed->sections)
      if (!joined.sections.emplace(path, std::move(sections)).second)
        return fail("malformed diff-files output");
    joined.entries.insert(joined.entries.end(), std::make_move_iterator(parsed->entries.begin()),
                          std::make_move_iterator(parsed->entries.end()));
  }
  // Groups are balanced by weight, so joining them mixes up the paths; sorting puts them in path
  // order. It is stable because one path can have several entries, whose order from git is kept.
  std::stable_sort(joined.entries.begin(), joined.entries.end(),
                   [](const rawEntry& a, const rawEntry& b) { return a.path < b.path; });
  return joined;
}

}  // namespace carve::hunkle
