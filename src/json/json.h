// JSON reading and writing for the preview, the model request and its answer.
//
// PROVISIONAL API (the implementer of this unit may extend it; keep these
// names and meanings so that callers written against it keep working).
//
// Reader: strict RFC 8259, exactly one value with only JSON white space
// around it, nesting deeper than 10000 arrays/objects rejected, never
// recursing on input depth. Every value keeps the exact byte span it had in
// the source (raw()). Strings decode their escapes; invalid UTF-8 and escaped
// unpaired surrogates become U+FFFD instead of failing.
//
// Writer: compact; strings escaped with \" \\ \n \r \t \b \f, other control
// characters as \u00xx (lowercase hex), <, >, & as \u003c \u003e \u0026,
// U+2028/U+2029 as \u2028/\u2029, each invalid UTF-8 byte as \ufffd.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace carve::json {

inline constexpr std::size_t maxNesting = 10000;

enum class kind : std::uint8_t { null, boolean, number, string, array, object };

class document;

// A light handle on one value of a document; valid while the document and
// its source text live.
class value {
 public:
  kind type() const;
  bool isNull() const { return type() == kind::null; }
  // The exact source bytes of the value, from its first to its last character.
  std::string_view raw() const;
  // The decoded text of a string value.
  std::string text() const;
  // The value of a boolean.
  bool boolean() const;
  // The elements of an array, in order.
  std::vector<value> elements() const;
  struct member;
  // The members of an object, in order, duplicates kept.
  std::vector<member> members() const;

 private:
  friend class document;
  value(const document* doc, std::uint32_t index) : doc_(doc), index_(index) {}
  const document* doc_;
  std::uint32_t index_;
};

struct value::member {
  std::string key;  // decoded
  value val;
};

class document {
 public:
  // Parses `source`, which must outlive the document. The error text is the
  // reader's own description of the fault (offset included).
  static result<document> parse(std::string_view source);
  value root() const;

  // Implementation detail, public only for value: the flat node array.
  struct node;
  const std::vector<node>& nodes() const;
  std::string_view source() const { return source_; }
  ~document();
  document(document&&) noexcept;
  document& operator=(document&&) noexcept;

 private:
  document();
  std::string_view source_;
  std::vector<node>* nodes_;  // owned
};

// The index in `fields` of the field an object member named `key` fills:
// the first exact match, else the first match under Unicode simple case
// folding; -1 when none matches.
int matchField(std::string_view key, std::initializer_list<std::string_view> fields);

// Appends `s` as a JSON string with the writer's escapes.
void writeString(std::string& out, std::string_view s);

// Appends `raw`, which must be exactly one JSON value, with the white space
// between its tokens removed and <, >, &, U+2028, U+2029 inside its strings
// escaped; everything else (member order, number text, existing escapes)
// stays. Fails, appending nothing, when `raw` is not exactly one value.
status writeCompactRaw(std::string& out, std::string_view raw);

// Appends the shortest decimal text that reads back as the same double.
void writeNumber(std::string& out, double d);

}  // namespace carve::json
