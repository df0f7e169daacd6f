// Errors as values.
//
// Every fallible operation returns `result<T>` (std::expected<T, error>) or
// `status` (std::expected<void, error>). An error carries its full text, an
// optional cause (the error it wraps, kept so a caller can ask whether any
// error in the chain is of a given kind) and, for the two kinds that carry
// data, a raw text: the text that could not be decoded, or what a failed
// command said. The kinds say what an error is, never who made it: each
// subsystem names its own errors on top of them, and callers tell errors
// apart by kind (`e.find(errorKind::busy)`), never by their text. Nothing is
// thrown.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace carve {

enum class errorKind {
  plain,
  undecodable,    // a text that could not be decoded as it had to be; raw() holds it
  deadline,       // the time given for it ran out
  busy,           // another process holds what it needs (a lock), past the wait allowed
  commandFailed,  // a program it ran ended unsuccessfully; raw() holds what it said
};

class error {
 public:
  // A plain error with the given text and no cause.
  explicit error(std::string text) : text_(std::move(text)) {}

  // The full text, causes included ("context: cause text").
  const std::string& message() const { return text_; }
  errorKind kind() const { return kind_; }
  const std::string& raw() const { return raw_; }
  const error* cause() const { return cause_.get(); }

  // This error or the nearest error in its cause chain of the given kind;
  // null when there is none.
  const error* find(errorKind kind) const {
    for (const error* e = this; e != nullptr; e = e->cause())
      if (e->kind_ == kind) return e;
    return nullptr;
  }

  friend error wrapError(std::string context, error cause);
  friend error undecodableError(std::string text, std::string raw);
  friend error deadlineError(std::string text);
  friend error busyError(std::string text);
  friend error commandFailedError(std::string text, std::string said);

 private:
  std::string text_;
  errorKind kind_ = errorKind::plain;
  std::string raw_;
  std::shared_ptr<const error> cause_;
};

// "context: cause", keeping `cause` reachable through cause() and find().
inline error wrapError(std::string context, error cause) {
  error e(context + ": " + cause.message());
  e.cause_ = std::make_shared<const error>(std::move(cause));
  return e;
}

// An error of kind undecodable with the given text, carrying `raw`, the text
// that could not be decoded, so that it can be shown to the user.
inline error undecodableError(std::string text, std::string raw) {
  error e(std::move(text));
  e.kind_ = errorKind::undecodable;
  e.raw_ = std::move(raw);
  return e;
}

// An error of kind deadline with the given text.
inline error deadlineError(std::string text) {
  error e(std::move(text));
  e.kind_ = errorKind::deadline;
  return e;
}

// An error of kind busy with the given text.
inline error busyError(std::string text) {
  error e(std::move(text));
  e.kind_ = errorKind::busy;
  return e;
}

// An error of kind commandFailed with the given text, carrying `said`, the
// program's own account of its failure (or how it ended when it gave none).
inline error commandFailedError(std::string text, std::string said) {
  error e(std::move(text));
  e.kind_ = errorKind::commandFailed;
  e.raw_ = std::move(said);
  return e;
}

template <class T>
using result = std::expected<T, error>;
using status = std::expected<void, error>;

inline std::unexpected<error> fail(std::string text) {
  return std::unexpected(error(std::move(text)));
}
inline std::unexpected<error> fail(error e) {
  return std::unexpected(std::move(e));
}

}  // namespace carve
