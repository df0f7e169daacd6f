// The value git gives one attribute for each of many paths.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "hunkle/git/git_commands.h"

namespace carve::hunkle {

// The value of the attribute `name` ("set", "unset", "unspecified" or the
// value itself) for each of `paths`, by path, from one `git check-attr -z
// --stdin` call; none for no paths. A path whose record git cut short has
// the value "".
result<std::map<std::string, std::string>> attributeValues(
    const gitCommands& git, const std::vector<std::string_view>& paths, const std::string& name);

}  // namespace carve::hunkle
