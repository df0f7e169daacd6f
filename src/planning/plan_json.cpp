/*
 * Builds the JSON text of the question and turns JSON replies back into records. Writing appends
 * by hand to one string reserved in advance, while reading is left to json::decode, with the
 * recordSchema tables naming the key of each field. The tables nest as the records do:
 * chatResponse leads through chatChoice to chatMessage, and proposedCommit to proposedChange.
 */
#include "planning/plan_json.h"

#include <tuple>

#include "json/json.h"
#include "json/json_schema.h"

namespace carve {
namespace json {

// An explicit specialisation must be declared before its first use would instantiate the template,
// so these tables stay above the decode calls.
template <>
struct recordSchema<chatMessage> {
  static constexpr auto fields =
      std::tuple{field("role", &chatMessage::Role), field("content", &chatMessage::Content)};
};
template <>
struct recordSchema<chatChoice> {
  static constexpr auto fields = std::tuple{field("message", &chatChoice::Message)};
};
template <>
struct recordSchema<chatResponse> {
  static constexpr auto fields = std::tuple{field("choices", &chatResponse::Choices)};
};
template <>
struct recordSchema<proposedChange> {
  static constexpr auto fields =
      std::tuple{field("file", &proposedChange::File), field("lines", &proposedChange::Lines),
                 field("anchor", &proposedChange::Anchor)};
};
template <>
struct recordSchema<proposedCommit> {
  static constexpr auto fields = std::tuple{field("message", &proposedCommit::Message),
                                            field("changes", &proposedCommit::Changes)};
};

}  // namespace json

result<std::string> writePlanInput(const planInput& input, std::string_view prefix) {
  // Room for everything up front (pages never written cost no memory), so a
  // large plan is not copied over and over while it grows.
  std::size_t size = prefix.size() + 64;
  // An estimate, not a limit: a hunk of 100 bytes adds 100 + 50 + 1 = 151, and the string still
  // grows if the output is longer.
  if (input.Hunks)
    for (std::string_view hunk : *input.Hunks) size += hunk.size() + hunk.size() / 2 + 1;
  for (std::string_view path : input.UntrackedFiles) size += 2 * path.size() + 8;
  std::string out;
  out.reserve(size);
  out += prefix;
  out += "{\"hunks\":";
  // An empty list and an absent one differ in the output: the first gives [], the second null.
  if (input.Hunks) {
    out += '[';
    for (std::size_t i = 0; i < input.Hunks->size(); ++i) {
      if (i > 0) out += ',';
      // A hunk is JSON already, so it is not quoted; the first bad one ends the call and the
      // partly built text is dropped.
      if (auto s = json::writeCompactRaw(out, (*input.Hunks)[i]); !s)
        return std::unexpected(s.error());
    }
    out += ']';
  } else {
    out += "null";
  }
  if (!input.UntrackedFiles.empty()) {
    out += ",\"untracked_files\":[";
    for (std::size_t i = 0; i < input.UntrackedFiles.size(); ++i) {
      if (i > 0) out += ',';
      json::writeString(out, input.UntrackedFiles[i]);
    }
    out += ']';
  }
  out += '}';
  return out;
}

std::string writeChatRequest(const chatRequest& request) {
  // Room for the texts and their escapes up front (pages never written cost
  // no memory), so that a large question is not copied while it grows.
  std::size_t size = 256;
  // Only Content is measured; keys, roles and model name share the 256. One message of 1000 bytes
  // reserves 2256.
  for (const chatMessage& m : request.Messages) size += 2 * m.Content.size();
  std::string out;
  out.reserve(size);
  out += "{\"model\":";
  json::writeString(out, request.Model);
  out += ",\"messages\":[";
  bool first = true;
  for (const chatMessage& m : request.Messages) {
    if (!first) out += ',';
    first = false;
    out += "{\"role\":";
    json::writeString(out, m.Role);
    out += ",\"content\":";
    json::writeString(out, m.Content);
    out += '}';
  }
  out += "],\"temperature\":";
  json::writeNumber(out, request.Temperature);
  out += '}';
  return out;
}

result<chatResponse> decodeChatResponse(std::string_view body) {
  return json::decode<chatResponse>(body);
}

result<std::vector<proposedCommit>> decodeCommitPlan(std::string_view content) {
  return json::decode<std::vector<proposedCommit>>(content);
}

}  // namespace carve
