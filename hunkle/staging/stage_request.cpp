// Reading a request of `hunkle add` once, against what the preview kept
// (stage_request.h).

#include "hunkle/staging/stage_request.h"

#include <filesystem>

#include "hunkle/git/paths.h"
#include "text/excerpt.h"

namespace carve::hunkle {
namespace {

// What the preview kept for a short name, checked against the file.
result<keptObject> keptFor(const gitRepo& git, const stagingRequest& r, std::size_t name) {
  const std::string hunk = "hunk " + std::to_string(name);
  // With names 12 to 15 kept (first 12, count 4), both 9 and 16 come back as unknown, so a name
  // from an earlier preview is refused instead of matching another hunk.
  const lookup kept = findKept(git.files(), git.stateDir(), name);
  switch (kept.result) {
    case lookup::outcome::missing:
      return r.refuse("hunkle's list of the changes is gone" + std::string(listAgain));
    case lookup::outcome::damaged:
      return r.refuse("hunkle's list of the changes is damaged" + std::string(listAgain));
    case lookup::outcome::unknown:
      return r.refuse(hunk + " is not among the changes listed last" + std::string(listAgain));
    case lookup::outcome::found:
      break;
  }
  // Names are unique across the whole preview, not per file, so a name can be found and still
  // belong to another file than the one given.
  if (kept.object.path != r.path)
    return r.refuse(hunk + " is a change of " + displayName(kept.object.path) +
                    ", not of this file");
  return kept.object;
}

// Fills `r` from a short form. It needs `path`, `name` and `text` set already, since the lookup
// compares the path and the refusals print the name. The results are stored only after every check
// has passed.
status readShort(const gitRepo& git, stagingRequest& r, bool lines) {
  auto named = parseShort(r.text, lines);
  if (!named) return std::unexpected(named.error());
  auto kept = keptFor(git, r, named->name);
  if (!kept) return std::unexpected(kept.error());
  auto anchor = parseAnchor(kept->anchor);
  if (!anchor) return r.refuse("hunkle's list of the changes is damaged" + std::string(listAgain));
  // Rows can be picked only from a hunk or staged anchor; a bare name, with no rows, passes for
  // the other kinds too.
  if (!named->rows.empty() && anchor->type != anchorSpec::kind::hunk &&
      anchor->type != anchorSpec::kind::staged)
    return r.refuse("hunk " + std::to_string(named->name) +
                    " has no rows to choose from; stage it by its anchor");
  r.kept = std::move(*kept);
  r.anchor = std::move(*anchor);
  r.rows = std::move(named->rows);
  // 0 stays free to mean no short name: readHeader accepts no list whose first name is below 1, so
  // looking up 0 never succeeds.
  r.shortName = named->name;
  return {};
}

}  // namespace

std::unexpected<error> stagingRequest::refuse(std::string_view why) const {
  return fail("cannot stage " + text::excerpt(name) + ": " + std::string(why));
}

std::unexpected<error> stagingRequest::stagedChanged() const {
  return refuse("its staged content changed since the changes were listed" +
                std::string(listAgain));
}

result<stagingRequest> readStagingRequest(const gitRepo& git, const addRequest& request) {
  auto path = repoPath(git.prefix(), request.file);
  // There is no stagingRequest to refuse with yet, so the same wording is built here from the file
  // as given.
  if (!path)
    return fail("cannot stage " + text::excerpt(request.file) + ": " + path.error().message());
  stagingRequest r;
  r.path = std::move(*path);
  r.name = request.file;
  r.text = request.value;
  const bool lines = request.kind == addRequest::by::lines;
  if (isShortForm(request.value)) {
    if (status s = readShort(git, r, lines); !s) return std::unexpected(s.error());
  } else if (lines) {
    auto parsed = parseLineSpec(request.value);
    if (!parsed) return std::unexpected(parsed.error());
    // Numbers without a BASE could be taken for another preview's rows.
    if (!parsed->base)
      return fail("invalid line selection \"" + text::excerpt(request.value) + "\"");
    r.picked = std::move(*parsed);
  } else {
    auto parsed = parseAnchor(request.value);
    if (!parsed) return std::unexpected(parsed.error());
    r.anchor = std::move(*parsed);
  }
  // Exactly one of `picked` and `anchor` is set by now: long LINES set `picked`, while a long
  // anchor and both short forms set `anchor`. That makes the dereference valid when `picked` is
  // empty.
  r.base = r.picked ? r.picked->base : std::optional<std::string>(r.anchor->base);
  return r;
}

std::optional<platform::fileInfo> worktreeFile(const gitRepo& git, const std::string& path,
                                               bool followLinks) {
  return git.files().info((std::filesystem::path(git.top()) / path).string(), followLinks);
}

std::optional<platform::fileInfo> target::worktreeFile(bool followLinks) const {
  // The qualifier is needed because the member of the same name hides the free function.
  return hunkle::worktreeFile(git, path, followLinks);
}

}  // namespace carve::hunkle
