/*
 * Builds the argument lists for `hunkle` and leaves running it and judging its result to
 * runCommandOutput. The runner is passed in by the caller.
 */
#include "preview/hunk_tool.h"

#include "git/commands.h"

namespace carve {
namespace {

// Keeps only success or the error, so what a successful staging printed is dropped.
status ran(const result<std::string>& output) {
  if (!output) return fail(output.error());
  return {};
}

}  // namespace

result<std::string> previewAllHunks(platform::commandRunner& runner) {
  return runCommandOutput(runner, "hunkle", {"preview", "--all", "--json"});
}

status addLinesOfFile(platform::commandRunner& runner, const std::string& file,
                      const std::string& lines) {
  return ran(runCommandOutput(runner, "hunkle", {"add", file, "--lines", lines}));
}

status addHunkByAnchor(platform::commandRunner& runner, const std::string& file,
                       const std::string& anchor) {
  return ran(runCommandOutput(runner, "hunkle", {"add", file, "--anchor", anchor}));
}

}  // namespace carve
