// JSON reading and writing for the preview, the model request and its answer.
//
// Reader: strict RFC 8259, exactly one value with only JSON white space
// (space, tab, line feed, carriage return) around it; nesting deeper than
// `maxNesting` arrays/objects is rejected, and neither parsing nor destroying
// a document recurses on the input's depth (the values live in one flat array
// in document order). Every value keeps the exact byte span it had in the
// source (raw()); numbers are kept as their text. Strings are checked while
// parsing and decoded only when asked for (text()): escapes are decoded, and
// each byte that is not part of valid UTF-8 and each escaped unpaired
// surrogate becomes U+FFFD instead of failing. A raw control character below
// U+0020 inside a string is a syntax error. A byte-order mark is not white
// space.
//
// Writer: compact; strings escaped with \" \\ \n \r \t \b \f, other control
// characters as \u00xx (lowercase hex), <, >, & as \u003c \u003e \u0026,
// U+2028/U+2029 as \u2028/\u2029, each invalid UTF-8 byte as \ufffd; on
// request also the characters a terminal acts on (writeString).
//
// Why not a packaged library: nlohmann/json and simdjson reject invalid
// UTF-8 and escaped unpaired surrogates instead of reading U+FFFD; jsoncpp
// and RapidJSON pass invalid bytes through unchanged and reject unpaired
// surrogate escapes; only simdjson's on-demand reader hands back a value's
// exact source text; all of them match object members exactly, not under
// Unicode simple case folding; and none writes the <, >, & and
// U+2028/U+2029 escapes while leaving the rest of a raw value's text alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace carve::json {

inline constexpr std::size_t maxNesting = 10000;

enum class kind : std::uint8_t { null, boolean, number, string, array, object };

class document;

// A light handle on one value of a document; valid while the document and
// its source text live (moving the document keeps it valid).
class value {
 public:
  kind type() const;
  bool isNull() const { return type() == kind::null; }
  // The exact source bytes of the value, from its first to its last character.
  std::string_view raw() const;
  // The decoded text of a string value; empty for any other kind.
  std::string text() const;
  // The value of a boolean; false for any other kind.
  bool boolean() const;
  // The elements of an array, in order; empty for any other kind.
  std::vector<value> elements() const;
  struct member;
  // The members of an object, in order, duplicates kept; empty for any other
  // kind.
  std::vector<member> members() const;

 private:
  friend class document;
  struct storage;
  value(const storage* doc, std::uint32_t index) : doc_(doc), index_(index) {}
  const storage* doc_;
  std::uint32_t index_;
};

struct value::member {
  std::string key;  // decoded
  value val;
};

class document {
 public:
  // Parses `source`, which must outlive the document. The error text is the
  // reader's own description of the fault, naming its byte offset ("syntax
  // error at offset 3: expected ',' or ']', found '2'"); a source of 4 GiB
  // or more fails as "document too large".
  static result<document> parse(std::string_view source);
  // Checks that `source` is exactly one value by the reader's rules without
  // keeping anything; the same errors as parse().
  static status validate(std::string_view source);

  value root() const;

  // Implementation detail, public only for value: the flat node array, one
  // node per value (an object member is its key's string node followed by
  // its value), in document order.
  struct node {
    std::uint32_t start;      // offset of the value's first byte
    std::uint32_t end;        // offset past its last byte
    std::uint32_t next : 28;  // index past the value's subtree: its next sibling
    std::uint32_t type : 3;   // a json::kind
    std::uint32_t plain : 1;  // a string whose text is its source between the quotes
  };
  const std::vector<node>& nodes() const;
  std::string_view source() const;

  ~document();
  document(document&&) noexcept;
  document& operator=(document&&) noexcept;

 private:
  explicit document(std::unique_ptr<value::storage> storage);
  std::unique_ptr<value::storage> storage_;
};

// The exact text of each element of `array`, in order, found without
// building a document, so that the elements of a large array can be parsed
// one at a time. `array` must be exactly one JSON array by the reader's
// rules (document::validate accepts it); other text gives no meaning.
std::vector<std::string_view> arrayElements(std::string_view array);

// How an error text names a value of this kind: "null", "a boolean",
// "a number", "a string", "an array", "an object".
std::string_view kindName(kind k);

// The index in `fields` of the field an object member named `key` fills:
// the first exact match, else the first match under Unicode simple case
// folding; -1 when none matches.
int matchField(std::string_view key, std::initializer_list<std::string_view> fields);

// Whether `a` and `b` are equal under Unicode simple case folding (an invalid
// UTF-8 byte only equals the same byte).
bool equalFold(std::string_view a, std::string_view b);

// Which characters a written string escapes: `standard`, the writer's
// escapes above; `terminal`, those and also DEL, U+0080 to U+009F and the
// bidirectional overrides and isolates (U+202A to U+202E, U+2066 to U+2069)
// as \u007f, \u009b, \u202e and so on, for JSON that people read on a
// terminal. Both read back as the same text.
enum class stringEscapes { standard, terminal };

// Appends `s` as a JSON string with the writer's escapes.
void writeString(std::string& out, std::string_view s,
                 stringEscapes escapes = stringEscapes::standard);

// Appends `raw`, which must be exactly one JSON value, with the white space
// between its tokens removed and <, >, &, U+2028, U+2029 inside its strings
// escaped; everything else (member order, number text, existing escapes,
// other bytes of strings) stays. Fails with the reader's error, appending
// nothing, when `raw` is not exactly one value.
status writeCompactRaw(std::string& out, std::string_view raw);

// Appends the shortest decimal text that reads back as the same double
// (0.2 gives "0.2"); a NaN or an infinity, which JSON cannot hold, gives
// "null".
void writeNumber(std::string& out, double d);

}  // namespace carve::json
