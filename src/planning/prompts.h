// The fixed instructions sent with every commit plan request.
//
// Both texts are plain ASCII and are sent byte for byte: the system prompt is
// the whole "system" message (one line, no line break anywhere); the user
// prompt prefix starts the "user" message and ends in two line feeds, after
// which the JSON of the changes follows directly.
#pragma once

#include <string_view>

namespace carve {

inline constexpr std::string_view modelName = "deepseek-v4-flash";
inline constexpr double modelTemperature = 0.2;

inline constexpr std::string_view systemPrompt =
    "Return only valid JSON. No markdown, no explanation. Respond with a JSON array. Each element "
    "must have `message` and `changes`. `message` must be a detailed multi-line git commit message "
    "in plain English, without conventional-commit prefixes like feat:, fix:, chore:, docs:, or "
    "refactor:. `changes` must be an array of objects with `file`, `lines`, and `anchor`. For "
    "hunks, use only files, line ranges, and anchors present in the provided input. For wholly "
    "untracked files, set `file` to the path and set both `lines` and `anchor` to empty strings.";

inline constexpr std::string_view userPromptPrefix =
    "Group these git changes into logical, discrete commits and return the required JSON array "
    "only.\n\n";

}  // namespace carve
