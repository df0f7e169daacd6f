// The JSON forms of the commit plan exchange.
//
// Writing is compact (no white space between tokens, no final line break),
// members in field order, strings escaped by the JSON writer (<, >, & and
// U+2028/U+2029 as \u escapes, invalid UTF-8 bytes as \ufffd). Reading takes
// exactly one JSON value and follows the record rules of json/json_schema.h:
// case-folded keys, null keeps a field, unknown members skipped, any other
// type mismatch fails.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "planning/plan_records.h"

namespace carve {

// {"hunks":[...],"untracked_files":[...]}: each hunk copied compacted (see
// json::writeCompactRaw), `hunks` written null when absent, and
// `untracked_files` left out when there are none. Fails, with the writer's
// text, when a hunk is not exactly one JSON value. The result begins with
// `prefix`, so the user message is written without a second copy.
result<std::string> writePlanInput(const planInput& input, std::string_view prefix = {});

// {"model":...,"messages":[{"role":...,"content":...},...],"temperature":...}.
// Cannot fail: every string is writable, invalid UTF-8 included.
std::string writeChatRequest(const chatRequest& request);

// The reply body as a chatResponse; every choice is decoded, role included.
// Fails with the reader's text or "<path>: expected <kind>, found <kind>".
result<chatResponse> decodeChatResponse(std::string_view body);

// The model's answer as a commit plan (null gives an empty plan). Fails as
// decodeChatResponse does; the caller decides what the failure means.
result<std::vector<proposedCommit>> decodeCommitPlan(std::string_view content);

}  // namespace carve
