#include "driver/run.h"

#include <optional>
#include <string_view>

#include "apply/apply_commit.h"
#include "apply/message_format.h"
#include "driver/api_key.h"
#include "driver/status_line.h"
#include "filters/path_filters.h"
#include "git/commands.h"
#include "planning/commit_plan.h"
#include "preview/hunk_tool.h"
#include "preview/preview_decoding.h"

namespace carve {
namespace {

constexpr std::string_view previewCommand = "hunkle preview --all --json";

// Writes a header line and the text that could not be decoded, and flushes:
// the block must be on the terminal before `main` prints the error line.
void showUndecodable(std::ostream& err, std::string_view header, std::string_view raw) {
  err << header << '\n' << raw << '\n' << std::flush;
}

}  // namespace

status run(const std::vector<std::string>& args, platform::commandRunner& runner,
           const platform::environment& env, http::httpClient& http, std::ostream& out,
           std::ostream& err, const runOptions& options) {
  if (status repo = ensureGitRepo(runner); !repo) return repo;
  const std::vector<pathFilter> filters = parsePathFilters(args);
  const bool filtered = !filters.empty();

  const result<std::string> apiKey = getAPIKey(env, runner);
  if (!apiKey) return fail(apiKey.error());

  result<std::string> output = previewAllHunks(runner);
  if (!output)
    return fail(wrapError("failed to run " + std::string(previewCommand), output.error()));
  // The raw hunks below are views into this text.
  result<previewHunks> decoded = decodePreviewHunks(*output);
  if (!decoded) {
    if (const error* invalid = decoded.error().find(errorKind::undecodable)) {
      showUndecodable(err, "Invalid output from hunkle preview --all --json:", invalid->raw());
      return fail("hunkle preview returned invalid JSON");
    }
    return fail(wrapError("failed to parse hunkle preview output", decoded.error()));
  }
  std::vector<previewHunk> hunks = std::move(decoded->hunks);
  std::optional<std::vector<std::string_view>> rawHunks = std::move(decoded->rawHunks);

  result<std::vector<std::string>> untracked = listUntrackedFiles(runner);
  if (!untracked) return fail(untracked.error());

  if (filtered) {
    // Filtering always yields a list, so the model sees `[]` rather than
    // `null` for a preview of null once filters are in force.
    const std::vector<std::string_view> noRawHunks;
    filteredHunks kept = filterPreviewHunks(hunks, rawHunks ? *rawHunks : noRawHunks, filters);
    hunks = std::move(kept.hunks);
    rawHunks = std::move(kept.rawHunks);
    *untracked = filterPaths(*untracked, filters);
  }

  if (hunks.empty() && untracked->empty()) {
    out << (filtered ? "No matching changes found." : "No changes found.") << '\n' << std::flush;
    return {};
  }

  std::optional<waitingStatus> waiting;
  if (options.statusLine) waiting.emplace(err, describeChanges(hunks.size(), untracked->size()));
  const result<std::vector<proposedCommit>> plan =
      requestCommitPlan(http, loadPlanningEndpoint(env), *apiKey, rawHunks, *untracked);
  waiting.reset();  // the line is erased before anything else is written
  if (!plan) {
    if (const error* invalid = plan.error().find(errorKind::undecodable)) {
      showUndecodable(err, "Invalid JSON from model:", invalid->raw());
      return fail("model returned invalid JSON");
    }
    return fail(plan.error());
  }

  for (std::size_t i = 0; i < plan->size(); ++i) {
    proposedCommit commit = (*plan)[i];
    commit.Message = formatCommitMessage(commit.Message);
    if (status made = applyCommit(static_cast<int>(i), commit, hunks, filters, runner); !made)
      return made;
    // Shown as soon as the commit exists, so an interrupted run still tells
    // which commits it made.
    out << commit.Message << '\n' << std::flush;
  }
  return {};
}

}  // namespace carve
