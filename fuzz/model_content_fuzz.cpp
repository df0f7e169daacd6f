// Fuzzes the decoding of the model's answer.
//
// The input is the content of the first choice of a well-formed chat
// response, answered by a stand-in HTTP client to requestCommitPlan, which
// trims the content and decodes it into the commit plan. The same input is
// also decoded as a whole response body.
//
// Properties:
//  - requestCommitPlan either returns a plan or fails with exactly one error,
//    invalid model JSON, whose Raw is the trimmed content (the content being
//    the input with each invalid UTF-8 byte read as U+FFFD, as the JSON
//    string carrying it says); never any other error;
//  - it returns a plan exactly when decodeCommitPlan accepts the trimmed
//    content, and then the same plan.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "json/json.h"
#include "planning/commit_plan.h"
#include "planning/plan_json.h"
#include "text/utf8.h"

namespace {

using carve::fuzz::require;
namespace http = carve::http;

// Answers every request with 200 and the body it was given.
class cannedClient final : public http::httpClient {
 public:
  explicit cannedClient(std::string body) : body_(std::move(body)) {}
  std::expected<http::httpResponse, http::httpFailure> post(const http::httpRequest&) override {
    return http::httpResponse{200, "200 OK", body_};
  }

 private:
  std::string body_;
};

// A key that no content can hold: the invalid byte cannot survive the JSON
// string, so masking never changes the error's Raw.
constexpr std::string_view apiKey = "sk-fuzz-\xff";

// `s` as the JSON string carrying it reads back: each byte that begins no
// valid UTF-8 sequence becomes U+FFFD.
std::string withReplacements(std::string_view s) {
  std::string out;
  for (std::size_t pos = 0; pos < s.size();) {
    const carve::text::decoded d = carve::text::decodeAt(s, pos);
    if (d.valid)
      out.append(s.substr(pos, d.length));
    else
      carve::text::appendUTF8(out, carve::text::replacementCharacter);
    pos += d.length;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = carve::fuzz::asText(data, size);
  (void)carve::decodeChatResponse(input);

  std::string body =
      R"({"id":"fuzz","choices":[{"index":0,"message":{"role":"assistant","content":)";
  carve::json::writeString(body, input);
  body += R"(},"finish_reason":"stop"}]})";
  cannedClient client(std::move(body));
  const std::string content = withReplacements(input);
  const std::string_view trimmed = carve::text::trim(content);

  auto plan = carve::requestCommitPlan(client, carve::planningEndpoint{}, apiKey, std::nullopt, {});
  auto direct = carve::decodeCommitPlan(trimmed);
  if (plan) {
    require(direct.has_value(), "a returned plan is one decodeCommitPlan accepts");
    require(*plan == *direct, "the returned plan is the decoded plan");
    return 0;
  }
  const carve::error& e = plan.error();
  require(e.kind() == carve::errorKind::undecodable, "the only failure is invalid model JSON");
  require(e.message() == "invalid model JSON", "invalid model JSON has its text");
  require(e.cause() == nullptr, "invalid model JSON stands alone");
  require(e.raw() == trimmed, "invalid model JSON carries the trimmed content");
  require(!direct.has_value(), "a failure is one decodeCommitPlan agrees with");
  return 0;
}
