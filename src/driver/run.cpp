#include "driver/run.h"

#include <optional>
#include <string_view>

#include "apply/apply_commit.h"
#include "apply/message_format.h"
#include "driver/api_key.h"
#include "driver/kept_staged.h"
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

// Runs commands until an interrupt is received and from then on none: each
// call then fails to start, so a run stops at the first command it would
// start next, wherever in the pipeline that is.
class stopWhenInterrupted final : public platform::commandRunner {
 public:
  stopWhenInterrupted(platform::commandRunner& inner, const platform::interrupts& interrupts)
      : inner_(inner), interrupts_(interrupts) {}

  platform::processResult run(const std::string& program, const std::vector<std::string>& args,
                              bool captureOutput) override {
    if (interrupts_.received() != 0) {
      platform::processResult refused;
      refused.description = "interrupted";
      return refused;
    }
    ++started_;
    lastProgram_ = program;
    lastArgs_ = args;
    return inner_.run(program, args, captureOutput);
  }

  // How many commands were started.
  std::size_t started() const { return started_; }

  // Whether the last command started was `program` with `args`.
  bool lastStarted(std::string_view program, const std::vector<std::string>& args) const {
    return started_ != 0 && lastProgram_ == program && lastArgs_ == args;
  }

 private:
  platform::commandRunner& inner_;
  const platform::interrupts& interrupts_;
  std::size_t started_ = 0;
  std::string lastProgram_;
  std::vector<std::string> lastArgs_;
};

// How far a run got, for the line that ends it when it is interrupted.
struct progress {
  enum class stage { beforeModel, waitingForModel, committing } at = stage::beforeModel;
  std::size_t planned = 0;  // commits in the plan
  std::size_t made = 0;     // commits made, every one of them shown
  bool nextBegun = false;   // a command staging commit `made` + 1 was started
};

std::string interruptedText(const progress& reached) {
  if (reached.at == progress::stage::beforeModel)
    return "interrupted before asking the model; nothing was changed";
  if (reached.at == progress::stage::waitingForModel)
    return "interrupted while waiting for the model; nothing was changed";
  std::string text = "interrupted after " + std::to_string(reached.made) + " of " +
                     std::to_string(reached.planned) +
                     (reached.planned == 1 ? " commit" : " commits");
  if (reached.nextBegun)
    text += "; what was staged for commit " + std::to_string(reached.made + 1) + " is still staged";
  else if (reached.made == 0)
    text += "; nothing was changed";
  return text;
}

// A step cut short by an interrupt: `run` reports the interrupt instead.
std::unexpected<error> interrupted() {
  return fail("interrupted");
}

// Whether an interrupted `git commit -m message`, the last command started,
// made its commit all the same. Asked only once the interrupt came, so that
// a run that is not interrupted makes no call for it. Before the commit the
// index held something staged (the run checked); a commit made takes all of
// it, so nothing is staged once it exists, while a commit that was not made
// leaves everything staged. When git cannot say, the commit counts as not
// made.
bool commitMadeAnyway(const stopWhenInterrupted& guarded, platform::commandRunner& unguarded,
                      const std::string& message) {
  if (!guarded.lastStarted("git", {"commit", "-m", message})) return false;
  const result<bool> empty = nothingStaged(unguarded);
  return empty && *empty;
}

// Where the status line is drawn.
std::ostream& statusStream(const runOptions& options, std::ostream& err) {
  return options.statusOut ? *options.statusOut : err;
}

std::size_t changesIn(const std::vector<proposedCommit>& plan) {
  std::size_t n = 0;
  for (const proposedCommit& commit : plan) n += commit.Changes.size();
  return n;
}

// Makes the plan's commits in order, each message printed once its commit
// exists, with the status line (on a terminal) following the changes.
status makeCommits(const std::vector<proposedCommit>& plan, const std::vector<previewHunk>& hunks,
                   const std::vector<std::string>& untracked,
                   const std::vector<pathFilter>& filters, stopWhenInterrupted& runner,
                   platform::commandRunner& unguarded, const platform::interrupts& interrupts,
                   std::ostream& out, std::ostream& err, const runOptions& options,
                   progress& reached) {
  reached.at = progress::stage::committing;
  reached.planned = plan.size();
  std::optional<committingStatus> committing;
  if (options.statusLine)
    committing.emplace(statusStream(options, err), plan.size(), changesIn(plan));
  std::size_t changesBefore = 0;  // in the commits before this one
  for (std::size_t i = 0; i < plan.size(); ++i) {
    proposedCommit commit = plan[i];
    commit.Message = formatCommitMessage(withoutNulCharacters(commit.Message));
    changeObserver showChange;
    if (committing) {
      if (commit.Changes.empty()) committing->at(i + 1, changesBefore);
      showChange = [&](std::size_t j) { committing->at(i + 1, changesBefore + j + 1); };
    }
    const std::size_t startedBefore = runner.started();
    status made =
        applyCommit(static_cast<int>(i), commit, hunks, untracked, filters, runner, showChange);
    if (!made && interrupts.received() != 0) {
      reached.nextBegun = runner.started() > startedBefore;
      if (commitMadeAnyway(runner, unguarded, commit.Message)) made = {};
    }
    if (!made) return made;  // the status line is erased on the way out
    // Shown as soon as the commit exists, so an interrupted run still tells
    // which commits it made.
    if (committing) committing->erase();
    out << commit.Message << '\n' << std::flush;
    ++reached.made;
    changesBefore += commit.Changes.size();
  }
  return {};
}

// The run itself. `runner` starts no command once an interrupt came, and
// wherever the run must not show or print anything of a step that an
// interrupt may have cut short, it stops without a word; `run` then says
// how far it got. `unguarded` only asks, after an interrupted commit,
// whether the commit was made.
status runSteps(const std::vector<std::string>& args, stopWhenInterrupted& runner,
                platform::commandRunner& unguarded, const platform::environment& env,
                http::httpClient& http, const platform::interrupts& interrupts, std::ostream& out,
                std::ostream& err, const runOptions& options, progress& reached) {
  if (status repo = ensureGitRepo(runner); !repo) return repo;
  const std::vector<pathFilter> filters = parsePathFilters(args);
  const bool filtered = !filters.empty();

  const result<std::string> apiKey = getAPIKey(env, runner);
  if (!apiKey) return fail(apiKey.error());

  result<std::string> output = previewAllHunks(runner);
  if (interrupts.received() != 0) return interrupted();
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
  // Named whatever the filters keep: the first commit takes them all.
  const std::string keptStaged = keptStagedLine(hunks);

  result<std::vector<std::string>> untracked = listUntrackedFiles(runner);
  if (!untracked) return fail(untracked.error());
  *untracked = withoutKeptStaged(std::move(*untracked), hunks);

  if (filtered) {
    // Filtering always yields a list, so the model sees `[]` rather than
    // `null` for a preview of null once filters are in force.
    const std::vector<std::string_view> noRawHunks;
    filteredHunks kept = filterPreviewHunks(hunks, rawHunks ? *rawHunks : noRawHunks, filters);
    hunks = std::move(kept.hunks);
    rawHunks = std::move(kept.rawHunks);
    *untracked = filterPaths(*untracked, filters);
  }

  if (interrupts.received() != 0) return interrupted();
  if (hunks.empty() && untracked->empty()) {
    out << (filtered ? "No matching changes found." : "No changes found.") << '\n' << std::flush;
    return {};
  }

  if (!keptStaged.empty()) err << keptStaged << '\n' << std::flush;

  reached.at = progress::stage::waitingForModel;
  std::optional<waitingStatus> waiting;
  if (options.statusLine)
    waiting.emplace(statusStream(options, err), describeChanges(hunks.size(), untracked->size()));
  const result<std::vector<proposedCommit>> plan =
      requestCommitPlan(http, loadPlanningEndpoint(env), *apiKey, rawHunks, *untracked);
  waiting.reset();  // the line is erased before anything else is written
  if (interrupts.received() != 0) return interrupted();
  if (!plan) {
    if (const error* invalid = plan.error().find(errorKind::undecodable)) {
      showUndecodable(err, "Invalid JSON from model:", invalid->raw());
      return fail("model returned invalid JSON");
    }
    return fail(plan.error());
  }

  return makeCommits(keptStagedFirst(*plan, hunks), hunks, *untracked, filters, runner, unguarded,
                     interrupts, out, err, options, reached);
}

}  // namespace

status run(const std::vector<std::string>& args, platform::commandRunner& runner,
           const platform::environment& env, http::httpClient& http,
           const platform::interrupts& interrupts, std::ostream& out, std::ostream& err,
           const runOptions& options) {
  stopWhenInterrupted guarded(runner, interrupts);
  progress reached;
  status done = runSteps(args, guarded, runner, env, http, interrupts, out, err, options, reached);
  if (interrupts.received() != 0) return fail(interruptedText(reached));
  return done;
}

}  // namespace carve
