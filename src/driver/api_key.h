// Finding the API key for the model service.
//
// The key comes from DEEPSEEK_API_KEY, or else from what the shell command in
// DEEPSEEK_API_KEY_CMD prints (standard output and standard error together).
// The key is never printed, logged or put into an error text by this unit.
#pragma once

#include <string>

#include "common/error.h"
#include "platform/environment.h"
#include "platform/process.h"

namespace carve {

// The key, trimmed and never empty: DEEPSEEK_API_KEY when it is not blank,
// else the trimmed combined output of `sh -c <DEEPSEEK_API_KEY_CMD, trimmed>`
// run through `runner`. Fails with "missing API key: set DEEPSEEK_API_KEY or
// DEEPSEEK_API_KEY_CMD" when both are blank, "failed to execute
// DEEPSEEK_API_KEY_CMD: <failure detail>" when the command fails, and
// "missing API key: DEEPSEEK_API_KEY_CMD returned empty output" when it
// prints nothing but white space.
result<std::string> getAPIKey(const platform::environment& env, platform::commandRunner& runner);

}  // namespace carve
