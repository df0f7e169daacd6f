#include "planning/plan_json.h"

#include <tuple>

#include "json/json.h"
#include "json/json_schema.h"

namespace carve {
namespace json {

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

namespace {

// The plan JSON in pieces, each a run of whole tokens (so each is empty or
// begins and ends with an ASCII character): the opening, one piece per hunk, the
// middle, one piece per untracked path, and the closing.
std::size_t planPieceCount(const planInput& input) {
  return (input.Hunks ? input.Hunks->size() : 0) + input.UntrackedFiles.size() + 3;
}

// Appends plan piece `index` to `out`; fails, with the writer's text, when
// that piece is a hunk that is not exactly one JSON value.
status writePlanPiece(std::string& out, const planInput& input, std::size_t index) {
  const std::size_t hunks = input.Hunks ? input.Hunks->size() : 0;
  const std::size_t paths = input.UntrackedFiles.size();
  if (index == 0) {
    out += input.Hunks ? "{\"hunks\":[" : "{\"hunks\":null";
  } else if (index <= hunks) {
    if (index > 1) out += ',';
    return json::writeCompactRaw(out, (*input.Hunks)[index - 1]);
  } else if (index == hunks + 1) {
    if (input.Hunks) out += ']';
    if (paths != 0) out += ",\"untracked_files\":[";
  } else if (index <= hunks + 1 + paths) {
    if (index > hunks + 2) out += ',';
    json::writeString(out, input.UntrackedFiles[index - hunks - 2]);
  } else {
    if (paths != 0) out += ']';
    out += '}';
  }
  return {};
}

// The chat request with the plan JSON appended to its last message: the
// opening up to that message's content, the content's pieces escaped one by
// one, and the closing.
class chatBody final : public http::bodyPieces {
 public:
  static result<std::shared_ptr<const chatBody>> make(const chatRequest& request, planInput input,
                                                      std::shared_ptr<const void> keepAlive) {
    auto body = std::shared_ptr<chatBody>(new chatBody(std::move(input)));
    body->keepAlive_ = std::move(keepAlive);
    // The request written with the last message empty: its content would
    // stand right before the closing `"}],"temperature":`, which nothing
    // else can hold (quotes are escaped inside strings).
    chatRequest outline = request;
    body->prefix_ = std::move(outline.Messages.back().Content);
    outline.Messages.back().Content.clear();
    std::string whole = writeChatRequest(outline);
    const std::size_t closing = whole.rfind("\"}],\"temperature\":");
    body->head_ = whole.substr(0, closing);
    body->tail_ = whole.substr(closing);
    std::size_t size = body->head_.size() + body->tail_.size();
    std::string escaped;
    for (std::size_t i = 0; i < body->count_; ++i) {
      escaped.clear();
      if (auto s = body->writePiece(escaped, i); !s) return std::unexpected(s.error());
      size += escaped.size();
    }
    body->size_ = size;
    return body;
  }

  std::size_t size() const override { return size_; }

  bool piece(std::size_t index, std::string& out) const override {
    if (done_) return false;
    if (index == 0) {
      out += head_;
    } else if (index <= count_) {
      // Every piece was written once in make(), so this cannot fail.
      (void)writePiece(out, index - 1);
    } else if (index == count_ + 1) {
      out += tail_;
    } else {
      return false;
    }
    return true;
  }

  void finished() const override {
    done_ = true;
    input_ = {};
    keepAlive_.reset();
  }

 private:
  explicit chatBody(planInput input) : input_(std::move(input)), count_(planPieceCount(input_)) {}

  // Plan piece `i` escaped, the last message's own text before the first;
  // every boundary between pieces lies between two ASCII characters, so the
  // pieces escaped one by one read as the whole content escaped at once.
  status writePiece(std::string& out, std::size_t i) const {
    std::string plain = i == 0 ? prefix_ : std::string();
    if (auto s = writePlanPiece(plain, input_, i); !s) return s;
    json::writeStringContent(out, plain);
    return {};
  }

  // Mutable: finished() lets the texts go, views first.
  mutable std::shared_ptr<const void> keepAlive_;  // declared first: outlives the views below
  mutable planInput input_;
  mutable bool done_ = false;
  std::size_t count_;
  std::string prefix_, head_, tail_;
  std::size_t size_ = 0;
};

}  // namespace

result<std::string> writePlanInput(const planInput& input, std::string_view prefix) {
  // Room for everything up front (pages never written cost no memory), so a
  // large plan is not copied over and over while it grows.
  std::size_t size = prefix.size() + 64;
  if (input.Hunks)
    for (std::string_view hunk : *input.Hunks) size += hunk.size() + hunk.size() / 2 + 1;
  for (std::string_view path : input.UntrackedFiles) size += 2 * path.size() + 8;
  std::string out;
  out.reserve(size);
  out += prefix;
  for (std::size_t i = 0, n = planPieceCount(input); i < n; ++i)
    if (auto s = writePlanPiece(out, input, i); !s) return std::unexpected(s.error());
  return out;
}

result<std::shared_ptr<const http::bodyPieces>> chatRequestBody(
    const chatRequest& request, planInput input, std::shared_ptr<const void> keepAlive) {
  auto body = chatBody::make(request, std::move(input), std::move(keepAlive));
  if (!body) return std::unexpected(body.error());
  return std::shared_ptr<const http::bodyPieces>(std::move(*body));
}

std::string writeChatRequest(const chatRequest& request) {
  // Room for the texts and their escapes up front (pages never written cost
  // no memory), so that a large question is not copied while it grows.
  std::size_t size = 256;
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
