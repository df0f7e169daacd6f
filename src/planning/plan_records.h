// The records of the commit plan exchange: the question sent to the model
// service, the part of its answer that is read, and the commit plan itself.
//
// Fields that travel as JSON are named after their JSON keys (`Message` is
// `message`, `UntrackedFiles` is `untracked_files`) and are declared in the
// order in which they are written. The plan records hold the model's text
// exactly as decoded: nothing is trimmed or checked here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace carve {

// The changes put before the model. Views into the caller's data, which must
// outlive the record.
struct planInput {
  // The raw JSON text of each hunk, in preview order; absent (written null)
  // only when the preview itself was the literal null.
  std::optional<std::vector<std::string_view>> Hunks;
  // The untracked paths in git's order; left out of the JSON when empty.
  std::vector<std::string_view> UntrackedFiles;
};

struct chatMessage {
  std::string Role;
  std::string Content;
};

// The body of the chat-completions request.
struct chatRequest {
  std::string Model;
  std::vector<chatMessage> Messages;
  double Temperature = 0;
};

struct chatChoice {
  chatMessage Message;
};

// What is read of the service's answer; every other member is skipped.
struct chatResponse {
  std::vector<chatChoice> Choices;
};

// One change to stage: a hunk by line selection or anchor, or a whole
// untracked file (both `Lines` and `Anchor` empty).
struct proposedChange {
  std::string File;
  std::string Lines;
  std::string Anchor;

  bool operator==(const proposedChange&) const = default;
};

// One commit of the plan: its unformatted message and its changes in order.
struct proposedCommit {
  std::string Message;
  std::vector<proposedChange> Changes;

  bool operator==(const proposedCommit&) const = default;
};

}  // namespace carve
