// The run pipeline: the whole control flow of one git-carve run.
//
// `run` checks the repository, builds the path filters from the arguments,
// resolves the API key, reads the hunk tool's preview and git's untracked
// files, narrows both to the filters, asks the model service for a commit
// plan and makes its commits in plan order. It stops at the first error and
// undoes nothing: commits made stay, and what was staged for a failing commit
// stays staged. Apart from `main`, it is the only code that prints: standard
// output gets one notice line or the formatted message of each commit as soon
// as that commit exists; standard error gets at most one block showing a
// preview or model answer that could not be decoded. Every collaborator is
// passed in, so a whole run can be driven by fakes.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "common/error.h"
#include "platform/environment.h"
#include "http/http_client.h"
#include "platform/process.h"

namespace carve {

struct runOptions {
  // Show a transient status line on `err` while waiting for the model; only
  // for a terminal, never for a pipe or file.
  bool statusLine = false;
};

// Runs git-carve once with `args`, the command-line arguments after the
// program name (every one a path filter). Returns success when a notice was
// printed, the plan was empty, or every commit of the plan was made; otherwise
// the first error, whose text is complete for the user (the caller prints it
// followed by a line break on standard error). Failed writes to `out` or
// `err` are ignored.
status run(const std::vector<std::string>& args, platform::commandRunner& runner,
           const platform::environment& env, http::httpClient& http, std::ostream& out,
           std::ostream& err, const runOptions& options = {});

}  // namespace carve
