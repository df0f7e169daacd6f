#include "planning/commit_plan.h"

#include <utility>

#include "planning/plan_json.h"
#include "planning/prompts.h"
#include "text/ascii.h"
#include "text/excerpt.h"
#include "text/redaction.h"
#include "text/utf8.h"

namespace carve {
namespace {

constexpr std::string_view chatCompletionsPath = "/chat/completions";

// How much of the body of an error answer its error line shows: enough for
// the service's own explanation, never megabytes.
constexpr std::size_t errorBodyBytes = 1000;

// The request URL for a base URL, refusing anything that could send the key
// elsewhere than to the https host it names, or change the path's meaning.
result<std::string> chatCompletionsURL(std::string_view base) {
  const auto refuse = [&](std::string_view why) {
    std::string text = "base URL \"";
    text += base;
    text += "\" ";
    text += why;
    return fail(std::move(text));
  };
  constexpr std::string_view scheme = "https://";
  if (!text::startsWithIgnoringCase(base, scheme)) return refuse("is not https");
  for (char c : base) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F) return refuse("holds white space or a control character");
    if (c == '?' || c == '#') return refuse("has a query or fragment");
  }
  const std::string_view rest = base.substr(scheme.size());
  const std::string_view authority = rest.substr(0, rest.find('/'));
  if (authority.empty()) return refuse("has no host");
  if (authority.find('@') != std::string_view::npos) return refuse("holds user information");
  std::string_view hostAndPath = rest;
  while (!hostAndPath.empty() && hostAndPath.back() == '/') hostAndPath.remove_suffix(1);
  std::string url(scheme);
  url += hostAndPath;
  url += chatCompletionsPath;
  return url;
}

}  // namespace

planningEndpoint loadPlanningEndpoint(const platform::environment& env) {
  planningEndpoint endpoint;
  if (auto base = env.get("DEEPSEEK_BASE_URL"); base && !base->empty())
    endpoint.baseURL = std::move(*base);
  return endpoint;
}

result<std::vector<proposedCommit>> requestCommitPlan(
    http::httpClient& client, const planningEndpoint& endpoint, std::string_view apiKey,
    const std::optional<std::vector<std::string_view>>& rawHunks,
    const std::vector<std::string>& untrackedFiles) {
  planInput input;
  input.Hunks = rawHunks;
  input.UntrackedFiles.assign(untrackedFiles.begin(), untrackedFiles.end());
  // The user message is the prefix followed by the plan JSON.
  auto userContent = writePlanInput(input, userPromptPrefix);
  if (!userContent) return fail(wrapError("failed to encode planning input", userContent.error()));
  http::httpRequest request;
  {
    const chatRequest question{
        .Model = std::string(modelName),
        .Messages = {{.Role = "system", .Content = std::string(systemPrompt)},
                     {.Role = "user", .Content = std::move(*userContent)}},
        .Temperature = modelTemperature};
    request.body = writeChatRequest(question);
  }  // the message goes here: only the body is held while it is sent
  request.deadline = std::chrono::steady_clock::now() + endpoint.timeout;
  auto url = chatCompletionsURL(endpoint.baseURL);
  if (!url) return fail(wrapError("failed to create request", url.error()));
  request.url = std::move(*url);
  std::string authorization = "Bearer ";
  authorization += apiKey;
  request.headers = {{"Authorization", std::move(authorization)},
                     {"Content-Type", "application/json"}};

  auto answer = client.post(request);
  request = {};  // the body goes before the answer is decoded
  if (!answer) {
    http::httpFailure& failure = answer.error();
    return fail(wrapError(failure.stage == http::httpStage::send
                              ? "failed to call DeepSeek API"
                              : "failed to read DeepSeek response",
                          std::move(failure.cause)));
  }

  if (answer->statusCode < 200 || answer->statusCode > 299) {
    return fail("DeepSeek API returned " + answer->statusText + ": " +
                text::excerpt(text::redact(text::trim(answer->body), apiKey), errorBodyBytes));
  }

  auto reply = decodeChatResponse(answer->body);
  if (!reply) return fail(wrapError("failed to parse DeepSeek API response", reply.error()));
  if (reply->Choices.empty()) return fail("DeepSeek API returned no choices");

  const std::string_view rawContent = text::trim(reply->Choices.front().Message.Content);
  auto plan = decodeCommitPlan(rawContent);
  if (!plan) return fail(invalidModelJSONError(text::redact(rawContent, apiKey)));
  return plan;
}

}  // namespace carve
