// The three ways git-carve calls the hunk tool `hunkle`, found on PATH and
// run through the command runner: its preview of every hunk, and staging
// part of one file by a line selection or by a hunk's anchor. The selection
// and the anchor are passed on exactly as given; only hunkle reads them.
#pragma once

#include <string>

#include "common/error.h"
#include "platform/process.h"

namespace carve {

// The preview of every hunk, `hunkle preview --all --json`: its combined
// output, untrimmed. Fails with the runner's error.
result<std::string> previewAllHunks(platform::commandRunner& runner);

// Stages the lines `lines` of `file`: `hunkle add FILE --lines LINES`. Fails
// with the runner's error.
status addLinesOfFile(platform::commandRunner& runner, const std::string& file,
                      const std::string& lines);

// Stages the hunk of `file` that `anchor` names: `hunkle add FILE --anchor
// ANCHOR`. Fails with the runner's error.
status addHunkByAnchor(platform::commandRunner& runner, const std::string& file,
                       const std::string& anchor);

}  // namespace carve
