// hunkle: list the hunks of a git working tree and stage them exactly.
//
// The program: reads the command line (preview, add, restore, --help,
// --version) into one command, opens the repository, holds hunkle's state
// lock (state/state.h) around the command, and prints its output or its one
// line of failure. What the command does lives in listing/ and staging/;
// see README.md, "Where things are".
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "hunkle/git/git_repo.h"
#include "hunkle/listing/preview.h"
#include "hunkle/staging/add.h"
#include "hunkle/staging/restore.h"
#include "hunkle/staging/stage_request.h"
#include "hunkle/state/state.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "text/terminal_safe.h"

namespace {

// What a command needs of the system, built once in main.
struct osAccess {
  const carve::platform::environment& environment;
  carve::platform::fileSystem& files;
};

constexpr std::string_view usage =
    "usage: hunkle preview --all --json\n"
    "       hunkle add FILE --lines LINES\n"
    "       hunkle add FILE --anchor ANCHOR\n"
    "       hunkle restore\n"
    "       hunkle --help | --version\n"
    "\n"
    "preview prints every unstaged change under the current directory as one JSON\n"
    "array, each object named by a number (its \"anchor\"), and writes nothing to\n"
    "the index. Staged work is listed as the run will carve it: against HEAD where\n"
    "git add of the work tree gives it back exactly, the rest as left staged\n"
    "(\"staged\": true). add stages exactly the named lines or object of FILE; the\n"
    "first add of a preview's names first saves the index and takes that staged\n"
    "work back. restore puts back the staging from before the last run wherever\n"
    "the run left a path without it. See hunkle(1).\n"
    "LINES: NAME:ROWS, ROWS = [+|-]N[-M][,...] counting the hunk's changed rows\n"
    "as the preview numbers them: 17:1-2,4, or 17:1-4 for all four; 17:1,19:2-3\n"
    "takes rows of two objects of FILE.\n"
    "ANCHOR: NAME, or names of one file's objects: 17-19,22. Each names a whole\n"
    "object.\n";

// The error text for a call that does not match any form.
constexpr std::string_view badCall = "invalid arguments; see hunkle --help";

// Prints the error. Messages echo file names and selections as given, so
// they are made safe for a terminal first.
int failWith(std::string_view message) {
  std::cerr << "hunkle: " << carve::text::terminalSafe(message) << "\n";
  return 1;
}

// Whether a note may go to standard error beside the listing: not when
// standard error is the very pipe or file that standard output goes to, as
// when git-carve captures both into one pipe and reads the whole as one JSON
// array; always on a terminal, where a person reads it.
bool notesFit() {
  return carve::platform::isTerminal(2) || !carve::platform::sameFile(1, 2);
}

int preview(const std::vector<std::string_view>& args, const osAccess& sys) {
  bool all = false, json = false;
  for (auto a : args) {
    if (a == "--all")
      all = true;
    else if (a == "--json")
      json = true;
    else
      return failWith(badCall);
  }
  if (!all || !json) return failWith(badCall);
  auto git = carve::hunkle::gitRepo::open(sys.environment, sys.files);
  if (!git) return failWith(git.error().message());
  if (auto idle = git->ensureNoOperationInProgress(); !idle)
    return failWith(idle.error().message());
  auto lock = carve::hunkle::lockState(*git);
  if (!lock) return failWith(lock.error().message());
  auto out = carve::hunkle::previewAll(*git);
  if (!out) return failWith(out.error().message());
  carve::hunkle::tidyState(git->files(), git->stateDir());
  lock->release();
  if (!out->notice.empty() && notesFit())
    std::cerr << "hunkle: " << carve::text::terminalSafe(out->notice) << "\n";
  std::cout << out->json << std::flush;
  return std::cout ? 0 : 1;
}

int add(const std::vector<std::string_view>& args, const osAccess& sys) {
  if (args.empty()) return failWith(badCall);
  carve::hunkle::addRequest request;
  request.file = std::string(args[0]);  // the first argument, even when it starts with '-'
  int given = 0;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string_view a = args[i];
    std::string_view value;
    bool lines = a == "--lines" || a.starts_with("--lines=");
    bool anchor = a == "--anchor" || a.starts_with("--anchor=");
    if (!lines && !anchor) return failWith(badCall);
    if (std::size_t eq = a.find('='); eq != std::string_view::npos) {
      value = a.substr(eq + 1);
    } else if (++i < args.size()) {
      value = args[i];
    } else {
      return failWith(badCall);
    }
    request.kind =
        lines ? carve::hunkle::addRequest::by::lines : carve::hunkle::addRequest::by::anchor;
    request.value = std::string(value);
    ++given;
  }
  if (given != 1) return failWith(badCall);
  auto git = carve::hunkle::gitRepo::open(sys.environment, sys.files);
  if (!git) return failWith(git.error().message());
  auto lock = carve::hunkle::lockState(*git);
  if (!lock) return failWith(lock.error().message());
  auto done = carve::hunkle::stageChange(*git, request);
  if (!done) return failWith(done.error().message());
  return 0;
}

int restore(const std::vector<std::string_view>& args, const osAccess& sys) {
  if (!args.empty()) return failWith(badCall);
  auto git = carve::hunkle::gitRepo::open(sys.environment, sys.files);
  if (!git) return failWith(git.error().message());
  auto lock = carve::hunkle::lockState(*git);
  if (!lock) return failWith(lock.error().message());
  auto done = carve::hunkle::restoreLastRun(*git);
  if (!done) return failWith(done.error().message());
  lock->release();
  for (const std::string& line : *done)
    std::cout << "hunkle: " << carve::text::terminalSafe(line) << "\n";
  std::cout << std::flush;
  return std::cout ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << usage;
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << "hunkle " << CARVE_VERSION << "\n";
    return 0;
  }
  const carve::platform::processEnvironment environment;
  carve::platform::localFileSystem files;
  const osAccess sys{environment, files};
  if (!args.empty() && args[0] == "preview") return preview({args.begin() + 1, args.end()}, sys);
  if (!args.empty() && args[0] == "add") return add({args.begin() + 1, args.end()}, sys);
  if (!args.empty() && args[0] == "restore") return restore({args.begin() + 1, args.end()}, sys);
  return failWith(badCall);
}
