#include "driver/run.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "apply/apply_commit.h"
#include "apply/message_format.h"
#include "driver/api_key.h"
#include "driver/bite.h"
#include "driver/left_out.h"
#include "driver/staged_before.h"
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

  // Whether the last command started was a commit.
  bool lastStartedCommit() const {
    return started_ != 0 && isCommitCommand(lastProgram_, lastArgs_);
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
  bool nextBegun = false;   // staging for commit `made` + 1 began and may have staged some
  // The run began with staged work and a staging command started (or a
  // commit was made): its first one takes that work back, so the index may
  // no longer be as it was.
  bool stagedWorkTouched = false;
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
  else if (reached.made == 0 && !reached.stagedWorkTouched)
    text += "; nothing was changed";
  if (reached.stagedWorkTouched)
    text += "; hunkle restore puts back the staging from before the run";
  return text;
}

// A step cut short by an interrupt: `run` reports the interrupt instead.
std::unexpected<error> interrupted() {
  return fail("interrupted");
}

// Whether the index holds nothing staged, asked only once an interrupt came
// and a command for the next commit had started, so that a run that is not
// interrupted makes no call for it. False when git cannot say: the run then
// tells that something may still be staged.
bool nothingStagedNow(platform::commandRunner& unguarded) {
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

// What one run works with: its collaborators, its two streams, its options
// and how far it got.
struct runContext {
  stopWhenInterrupted& runner;  // starts no command once an interrupt came
  // Asks, once an interrupt came, whether anything is still staged.
  platform::commandRunner& unguarded;
  const platform::environment& env;
  http::httpClient& http;
  const platform::interrupts& interrupts;
  std::ostream& out;
  std::ostream& err;
  const runOptions& options;
  progress reached;
};

// The changes a run offers the model and commits, narrowed to the filters.
struct runChanges {
  std::vector<previewHunk> hunks;
  // The raw JSON of each hunk, in step with `hunks`: views into the
  // preview's text, which the caller of `gatherChanges` keeps. Absent for a
  // preview of `null`, which the model is sent as it is.
  std::optional<std::vector<std::string_view>> rawHunks;
  std::vector<std::string> untracked;
  std::vector<leftOutName> leftOut;         // names not offered
  std::string leftStaged;                   // the line naming changes left staged, or ""
  bool stagedWork = false;                  // the run began with staged work (staged_before.h)
  std::optional<std::string> outsideScope;  // why staged work outside the run stops it
  std::optional<bite> carved;  // the bite, when the run carves only part of the changes
};

// Narrows `changes` to the bite one run carves (bite.h); what is left out
// is named at the end of the run.
void takeBite(runChanges& changes, std::size_t budget) {
  const std::size_t total = changes.hunks.size() + changes.untracked.size();
  if (total <= budget) return;
  bite b = chooseBite(changes.hunks, changes.untracked, budget);
  std::vector<previewHunk> hunks;
  std::vector<std::string_view> raw;
  for (std::size_t i : b.hunks) {
    hunks.push_back(std::move(changes.hunks[i]));
    if (changes.rawHunks && i < changes.rawHunks->size()) raw.push_back((*changes.rawHunks)[i]);
  }
  std::vector<std::string> untracked;
  for (std::size_t i : b.untracked) untracked.push_back(std::move(changes.untracked[i]));
  changes.hunks = std::move(hunks);
  if (changes.rawHunks) changes.rawHunks = std::move(raw);
  changes.untracked = std::move(untracked);
  changes.carved = std::move(b);
}

// Writes each line on `err`.
void showLines(std::ostream& err, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) err << line << '\n';
  err << std::flush;
}

// Makes the plan's commits in order, each message printed once its commit
// exists, with the status line (on a terminal) following the changes. A run
// that began with staged work ends, unless interrupted, with the lines that
// tell how it left that work.
status makeCommits(const std::vector<proposedCommit>& answered, const runChanges& changes,
                   const std::vector<pathFilter>& filters, runContext& ctx) {
  // A first commit without changes is made before any staging could take
  // the staged work back: it holds all of it.
  const bool firstHoldsAll = changes.stagedWork && !answered.empty() && answered[0].Changes.empty();
  const std::vector<proposedCommit> plan = leftStagedFirst(answered, changes.hunks, firstHoldsAll);
  const shownChanges shown(changes.hunks, changes.untracked);
  stagingOptions options;
  options.wholeFilesByAnchor = changes.stagedWork;
  stagedWorkOutcome outcome;
  if (!plan.empty()) outcome.overtaken = overtakenInFirst(plan[0], changes.hunks);
  ctx.reached.at = progress::stage::committing;
  ctx.reached.planned = plan.size();
  std::optional<committingStatus> committing;
  if (ctx.options.statusLine)
    committing.emplace(statusStream(ctx.options, ctx.err), plan.size(), changesIn(plan),
                       std::chrono::steady_clock::now, true, ctx.options.statusColumns);
  std::size_t changesBefore = 0;  // in the commits before this one
  for (std::size_t i = 0; i < plan.size(); ++i) {
    proposedCommit commit = plan[i];
    commit.Message = formatCommitMessage(withoutNulCharacters(commit.Message));
    changeObserver showChange = [&](std::size_t j) {
      if (j > 0) outcome.touched = true;  // change j - 1 was staged
      if (committing && j < commit.Changes.size()) committing->at(i + 1, changesBefore + j + 1);
    };
    if (committing && commit.Changes.empty()) committing->at(i + 1, changesBefore);
    const std::size_t startedBefore = ctx.runner.started();
    result<stagedNames> made =
        applyCommit(static_cast<int>(i), commit, shown, filters, ctx.runner, showChange, options);
    if (!made && ctx.interrupts.received() != 0) {
      // Whether anything is left staged: a commit cut short may have been
      // made all the same (it takes everything staged, and the run checked
      // that something was), and staging cut short may have staged nothing.
      const bool begun = ctx.runner.started() > startedBefore;
      // The first staging command takes the staged work back; one cut
      // short may have.
      ctx.reached.stagedWorkTouched = changes.stagedWork && (ctx.reached.made > 0 || begun);
      const bool nothingLeft = begun && nothingStagedNow(ctx.unguarded);
      if (nothingLeft && ctx.runner.lastStartedCommit()) made = stagedNames();
      ctx.reached.nextBegun = begun && !nothingLeft;
    }
    if (!made) {
      if (ctx.interrupts.received() == 0)
        showLines(ctx.err, stagingLeftLines(changes.hunks, outcome));
      return fail(made.error());  // the status line is erased on the way out
    }
    // Shown as soon as the commit exists, so an interrupted run still tells
    // which commits it made.
    if (committing) committing->erase();
    ctx.out << commit.Message << '\n' << std::flush;
    ++ctx.reached.made;
    ++outcome.made;
    outcome.touched = true;
    outcome.committed.insert(made->begin(), made->end());
    if (i == 0 && firstHoldsAll)
      for (const previewHunk& h : changes.hunks)
        if (h.WasStaged) outcome.committed.insert(h.Anchor);
    changesBefore += commit.Changes.size();
  }
  outcome.finished = true;
  if (ctx.interrupts.received() == 0) showLines(ctx.err, stagingLeftLines(changes.hunks, outcome));
  if (changes.carved && ctx.interrupts.received() == 0)
    ctx.err << biteLine(*changes.carved) << '\n' << std::flush;
  return {};
}

// Reads the preview into `preview` and the untracked files, and narrows
// both to `filters` when there are any. Fails with the error the run ends
// with, after showing a preview that could not be decoded.
result<runChanges> gatherChanges(const std::vector<pathFilter>& filters, std::string& preview,
                                 runContext& ctx) {
  runChanges changes;
  result<std::string> output = previewAllHunks(ctx.runner);
  if (ctx.interrupts.received() != 0) return interrupted();
  if (!output)
    return fail(wrapError("failed to run " + std::string(previewCommand), output.error()));
  preview = std::move(*output);
  result<previewHunks> decoded = decodePreviewHunks(preview);
  if (!decoded) {
    if (const error* invalid = decoded.error().find(errorKind::undecodable)) {
      showUndecodable(ctx.err, "Invalid output from hunkle preview --all --json:", invalid->raw());
      return fail("hunkle preview returned invalid JSON");
    }
    return fail(wrapError("failed to parse hunkle preview output", decoded.error()));
  }
  changes.hunks = std::move(decoded->hunks);
  changes.rawHunks = std::move(decoded->rawHunks);
  // Named whatever is sent: the first commit takes them all. Staged work
  // out of scope is found among all of them, names the model is not shown
  // included.
  changes.leftStaged = leftStagedLine(changes.hunks);
  changes.outsideScope = stagedOutsideScope(changes.hunks, filters);
  changes.leftOut = leftOutTracked(changes.hunks, changes.rawHunks);

  result<untrackedFiles> listed = listUntrackedFiles(ctx.runner);
  if (!listed) return fail(listed.error());
  changes.untracked = withoutListedFiles(std::move(listed->paths), changes.hunks);
  changes.leftOut.insert(changes.leftOut.end(), listed->leftOut.begin(), listed->leftOut.end());

  if (!filters.empty()) {
    // Filtering always yields a list, so the model sees `[]` rather than
    // `null` for a preview of null once filters are in force.
    const std::vector<std::string_view> noRawHunks;
    filteredHunks kept = filterPreviewHunks(
        changes.hunks, changes.rawHunks ? *changes.rawHunks : noRawHunks, filters);
    changes.hunks = std::move(kept.hunks);
    changes.rawHunks = std::move(kept.rawHunks);
    changes.untracked = filterPaths(changes.untracked, filters);
    std::erase_if(changes.leftOut,
                  [&](const leftOutName& n) { return !matchesAnyFilter(n.path, filters); });
  }
  return changes;
}

// The run itself. `ctx.runner` starts no command once an interrupt came, and
// wherever the run must not show or print anything of a step that an
// interrupt may have cut short, it stops without a word; `run` then says
// how far it got.
status runSteps(const std::vector<std::string>& args, runContext& ctx) {
  if (status repo = ensureGitRepo(ctx.runner); !repo) return repo;
  const std::vector<pathFilter> filters = parsePathFilters(args);
  const bool filtered = !filters.empty();

  const result<std::string> apiKey = getAPIKey(ctx.env, ctx.runner);
  if (!apiKey) return fail(apiKey.error());

  std::string preview;  // the raw hunks are views into it
  result<runChanges> changes = gatherChanges(filters, preview, ctx);
  if (!changes) return fail(changes.error());

  if (ctx.interrupts.received() != 0) return interrupted();
  // The files not offered to the model, one short line each, before it is
  // asked.
  showLines(ctx.err, leftOutLines(changes->leftOut));
  if (std::all_of(changes->hunks.begin(), changes->hunks.end(),
                  [](const previewHunk& h) { return h.Outside; }) &&
      changes->untracked.empty()) {
    ctx.out << (filtered ? "No matching changes found." : "No changes found.") << '\n'
            << std::flush;
    return {};
  }
  if (changes->outsideScope) return fail(*changes->outsideScope);
  changes->stagedWork = beganWithStagedWork(changes->hunks);
  const result<std::size_t> budget = changeBudget(ctx.env);
  if (!budget) return fail(budget.error());
  takeBite(*changes, *budget);

  if (!changes->leftStaged.empty()) ctx.err << changes->leftStaged << '\n' << std::flush;

  ctx.reached.at = progress::stage::waitingForModel;
  std::optional<waitingStatus> waiting;
  if (ctx.options.statusLine)
    waiting.emplace(statusStream(ctx.options, ctx.err),
                    describeChanges(changes->hunks.size(), changes->untracked.size()),
                    ctx.options.statusColumns);
  const result<std::vector<proposedCommit>> plan = requestCommitPlan(
      ctx.http, loadPlanningEndpoint(ctx.env), *apiKey, changes->rawHunks, changes->untracked);
  waiting.reset();  // the line is erased before anything else is written
  if (ctx.interrupts.received() != 0) return interrupted();
  if (!plan) {
    if (const error* invalid = plan.error().find(errorKind::undecodable)) {
      showUndecodable(ctx.err, "Invalid JSON from model:", invalid->raw());
      return fail("model returned invalid JSON");
    }
    if (plan.error().find(errorKind::deadline) != nullptr)
      ctx.err << deadlineHint(changes->hunks.size() + changes->untracked.size()) << '\n'
              << std::flush;
    return fail(plan.error());
  }

  return makeCommits(*plan, *changes, filters, ctx);
}

}  // namespace

status run(const std::vector<std::string>& args, platform::commandRunner& runner,
           const platform::environment& env, http::httpClient& http,
           const platform::interrupts& interrupts, std::ostream& out, std::ostream& err,
           const runOptions& options) {
  stopWhenInterrupted guarded(runner, interrupts);
  runContext ctx{guarded, runner, env, http, interrupts, out, err, options, {}};
  status done = runSteps(args, ctx);
  if (interrupts.received() != 0) return fail(interruptedText(ctx.reached));
  return done;
}

}  // namespace carve
