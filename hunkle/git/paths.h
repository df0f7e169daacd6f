// Path names as hunkle prints and reads them.
//
// Preview prints a name as it is when it is valid UTF-8 and otherwise in
// git's C-quoted form ("\351t\303\251.txt"). `add` accepts either form, with
// "./" and doubled slashes, relative to the current directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace carve::hunkle {

// git's C-quoted form of `name`, quotes included: control characters, '"',
// '\\' and every byte from 0x80 escaped.
std::string quoteName(std::string_view name);

// `name` as a preview prints it: itself when valid UTF-8, else quoted.
std::string displayName(std::string_view name);

// The bytes of a C-quoted name ("..." with escapes); other text unchanged.
// Fails with "invalid quoted name TEXT" on a bad escape or a NUL byte.
result<std::string> unquoteName(std::string_view text);

// The repository path that FILE, given from the directory `prefix` (git's
// "sub/dir/" form, or empty at the top), names: quotes removed, "." and empty
// elements dropped, ".." resolved. Fails with "outside the repository",
// "names no file" or the unquoting error.
result<std::string> repoPath(std::string_view prefix, std::string_view file);

// `args` followed by the pathspec of the directory `prefix` ("-- sub/dir/"),
// or alone at the top (empty `prefix`): a git command kept under it.
std::vector<std::string> withScope(std::vector<std::string> args, const std::string& prefix);

}  // namespace carve::hunkle
