// The run pipeline: the whole control flow of one git-carve run.
//
// `run` checks the repository, builds the path filters from the arguments,
// resolves the API key, reads the hunk tool's preview and git's untracked
// files, narrows both to the filters, asks the model service for a commit
// plan and makes its commits in plan order. It stops at the first error and
// undoes nothing: commits made stay, and what was staged for a failing commit
// stays staged. Apart from `main`, it is the only code that prints: standard
// output gets one notice line or the formatted message of each commit as soon
// as that commit exists; standard error gets the lines naming untracked
// files that were not offered to the model (see driver/left_out.h), before
// it is asked, and at most one block showing a preview or model answer that
// could not be decoded. Every collaborator is passed in, so a whole run can
// be driven by fakes.
//
// An interrupt ends the run at the next step boundary: no command starts
// once one was received, the command running meanwhile (which had the signal
// too, from the terminal) is waited for, and a commit it made is shown like
// any other. Then the run ends with one error line saying how far it got.
// Only then may it ask git more than a run makes: whether anything is still
// staged, which tells whether the interrupted commit was made, and whether
// staging that was cut short left anything staged.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/error.h"
#include "http/http_client.h"
#include "platform/environment.h"
#include "platform/interrupts.h"
#include "platform/process.h"

namespace carve {

struct runOptions {
  // Show a transient status line on `err` while waiting for the model and
  // while making the commits, erased before anything else is written; only
  // for a terminal, never for a pipe or file.
  bool statusLine = false;
  // Where the status line is drawn, when not on `err`: standard error as it
  // is, for the line is kept up to date with a carriage return and an erase
  // sequence, which `err` (through which everything else passes, made safe
  // for the terminal) would show as text.
  std::ostream* statusOut = nullptr;
  // The width of the terminal the status line is drawn on, asked before each
  // redraw; without it the line is not cut.
  std::function<std::size_t()> statusColumns = {};
};

// Runs git-carve once with `args`, the command-line arguments after the
// program name (every one a path filter). Returns success when a notice was
// printed, the plan was empty, or every commit of the plan was made; otherwise
// the first error, whose text is complete for the user (the caller prints it
// followed by a line break on standard error). Failed writes to `out` or
// `err` are ignored.
//
// When `interrupts` reports a signal by the end of the run, the error is
// instead one of
//   "interrupted before asking the model; nothing was changed"
//   "interrupted while waiting for the model; nothing was changed"
//   "interrupted after K of N commits" followed by "; what was staged for
//     commit K+1 is still staged" once staging for it began and git does not
//     say that nothing is staged, or by "; nothing was changed" when K is 0
//     and nothing was staged
// with every one of the K commits made shown on `out`, and nothing else
// written to `err` but the lines naming untracked files left out, when the
// interrupt came after they were written.
status run(const std::vector<std::string>& args, platform::commandRunner& runner,
           const platform::environment& env, http::httpClient& http,
           const platform::interrupts& interrupts, std::ostream& out, std::ostream& err,
           const runOptions& options = {});

}  // namespace carve
