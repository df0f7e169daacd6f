// The commit plan request: the program's one exchange with the model service.
//
// `requestCommitPlan` puts the raw hunks and the untracked paths, inside fixed
// instructions, to the DeepSeek chat-completions API as one POST, and decodes
// the first answer's content into the commit plan. One attempt, no retry, no
// state between calls; it touches no file and no repository. The API key goes
// into the Authorization header only and never into any error text.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "http/http_client.h"
#include "planning/plan_records.h"
#include "platform/environment.h"

namespace carve {

inline constexpr std::string_view defaultBaseURL = "https://api.deepseek.com";

// Where the model service is and how long one exchange may take.
struct planningEndpoint {
  // Scheme, host and optional port (and path prefix); "/chat/completions" is
  // appended after any trailing '/' is removed. Only https is accepted.
  std::string baseURL{defaultBaseURL};
  // The whole exchange, reading the reply included. Tests shorten it; it is
  // not a user setting.
  std::chrono::milliseconds timeout{120000};
};

// The endpoint with DEEPSEEK_BASE_URL as its base URL when that is set and not
// empty, else the DeepSeek API. Never fails: a base URL that cannot be used
// makes requestCommitPlan fail before anything is sent.
planningEndpoint loadPlanningEndpoint(const platform::environment& env);

// The model's answer is not a JSON array of commits: "invalid model JSON", of
// kind undecodable, carrying the answer's content in raw().
inline error invalidModelJSONError(std::string raw) {
  return undecodableError("invalid model JSON", std::move(raw));
}

// Sends the changes and returns the commit plan (possibly empty). Failures,
// each ending the call at once:
// - "failed to encode planning input: <cause>" (a raw hunk that is not
//   exactly one JSON value);
// - "failed to create request: <cause>" (a base URL that is not https or not
//   a plain https://host[:port][/path]);
// - "failed to call DeepSeek API: <cause>" (no answer: connection, proxy,
//   TLS, header value, redirects, deadline before the head);
// - "failed to read DeepSeek response: <cause>" (the body broke off);
// - "DeepSeek API returned <status text>: <trimmed body>" (status outside
//   200..299);
// - "failed to parse DeepSeek API response: <cause>" (not a chat response);
// - "DeepSeek API returned no choices";
// - invalidModelJSONError carrying the trimmed content when the content is
//   not a JSON array of commits.
// A service that echoes the key back has it masked in the texts it supplies.
// The request body is written whole before it is sent, and let go before
// the answer is decoded.
result<std::vector<proposedCommit>> requestCommitPlan(
    http::httpClient& client, const planningEndpoint& endpoint, std::string_view apiKey,
    const std::optional<std::vector<std::string_view>>& rawHunks,
    const std::vector<std::string>& untrackedFiles);

}  // namespace carve
