// Decoding parsed JSON into plain records, driven by a per-record table of
// fields instead of hand-written code per record. Every record read from JSON
// (the preview's hunks, the model's answer and plan) is decoded here, so the
// rules below hold for all of them alike.
//
// A record type opts in by specialising `recordSchema` with a tuple of
// `field(key, &record::Member)`; a member left out of the table (such as a
// view of the source) is left alone. The rules are the same for every record:
// - members are matched to fields by key, exactly first and else under
//   Unicode simple case folding (matchField); members that match no field are
//   skipped without looking at their value, at any depth;
// - null leaves the target as it was, so a null element of a list is an
//   element with every field empty and, of two members for one field, the
//   later one that is not null wins;
// - any other type mismatch fails, wherever it is: a string field takes only
//   strings, a list only arrays (each element decoded afresh), a record only
//   objects.
// The decoder recurses only as deep as the record types nest, never as deep
// as the input does.
#pragma once

#include <concepts>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "common/error.h"
#include "json/json.h"

namespace carve::json {

template <class Record, class Member>
struct fieldSpec {
  std::string_view key;
  Member Record::*member;
};

template <class Record, class Member>
constexpr fieldSpec<Record, Member> field(std::string_view key, Member Record::*member) {
  return {key, member};
}

// Specialise with `static constexpr auto fields = std::tuple{field(...), ...};`.
template <class Record>
struct recordSchema;

template <class T>
concept schemaRecord = requires {
  recordSchema<T>::fields;
};

// Where and how a value failed to match its type, with what each caller
// needs to word the failure its own way.
struct mismatch {
  // The fields and elements leading to the value, like "choices[1].message"
  // (by the fields' keys); empty for the top value.
  std::string path;
  // The key, as written in the source (escapes decoded), of the member whose
  // value failed; empty when the value is the top value or a list element.
  std::string memberKey;
  std::string_view expected;  // "a string", "an array" or "an object"
  kind found;
  bool foundTrue = false;  // the value of a boolean found

  // "<path>: expected <kind>, found <kind>", a boolean found named by its
  // value ("found true"); without "<path>: " for the top value.
  std::string text() const {
    std::string out = path.empty() ? std::string() : path + ": ";
    out += "expected ";
    out += expected;
    out += ", found ";
    out += found == kind::boolean ? (foundTrue ? "true" : "false") : kindName(found);
    return out;
  }
};
using decodeStatus = std::expected<void, mismatch>;

namespace schemaDetail {

inline std::unexpected<mismatch> typeMismatch(std::string_view expected, value found) {
  return std::unexpected(mismatch{.path = {},
                                  .memberKey = {},
                                  .expected = expected,
                                  .found = found.type(),
                                  .foundTrue = found.boolean()});
}

// "[i]", the path segment of the list element at index `i`.
inline std::string elementSegment(std::size_t i) {
  std::string segment(1, '[');
  segment += std::to_string(i);
  segment += ']';
  return segment;
}

// `segment` followed by the path below it.
inline mismatch under(std::string segment, mismatch inner) {
  if (!inner.path.empty() && inner.path.front() != '[') segment += '.';
  segment += inner.path;
  inner.path = std::move(segment);
  return inner;
}

}  // namespace schemaDetail

inline decodeStatus decodeInto(value v, std::string& out);
template <class T>
decodeStatus decodeInto(value v, std::vector<T>& out);
template <schemaRecord T>
decodeStatus decodeInto(value v, T& out);

inline decodeStatus decodeInto(value v, std::string& out) {
  if (v.type() == kind::null) return {};
  if (v.type() != kind::string) return schemaDetail::typeMismatch("a string", v);
  out = v.text();
  return {};
}

template <class T>
decodeStatus decodeInto(value v, std::vector<T>& out) {
  if (v.type() == kind::null) return {};
  if (v.type() != kind::array) return schemaDetail::typeMismatch("an array", v);
  const std::vector<value> elements = v.elements();
  out.clear();
  out.reserve(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    T item{};
    if (auto s = decodeInto(elements[i], item); !s)
      return std::unexpected(
          schemaDetail::under(schemaDetail::elementSegment(i), std::move(s.error())));
    out.push_back(std::move(item));
  }
  return {};
}

template <schemaRecord T>
decodeStatus decodeInto(value v, T& out) {
  if (v.type() == kind::null) return {};
  if (v.type() != kind::object) return schemaDetail::typeMismatch("an object", v);
  constexpr auto& fields = recordSchema<T>::fields;
  for (const value::member& m : v.members()) {
    const int index =
        std::apply([&](const auto&... f) { return matchField(m.key, {f.key...}); }, fields);
    if (index < 0) continue;
    decodeStatus s;
    std::string_view key;
    std::apply(
        [&](const auto&... f) {
          int i = 0;
          ((i++ == index ? (void)(key = f.key, s = decodeInto(m.val, out.*(f.member))) : void()),
           ...);
        },
        fields);
    if (!s) {
      if (s.error().path.empty()) s.error().memberKey = m.key;
      return std::unexpected(schemaDetail::under(std::string(key), std::move(s.error())));
    }
  }
  return {};
}

// Parses `source` as exactly one JSON value and decodes it into a fresh T.
// Fails with the reader's own text for malformed input, or with
// mismatch::text() for a type mismatch.
template <class T>
result<T> decode(std::string_view source) {
  auto doc = document::parse(source);
  if (!doc) return std::unexpected(std::move(doc.error()));
  T out{};
  if (auto s = decodeInto(doc->root(), out); !s) return fail(s.error().text());
  return out;
}

}  // namespace carve::json
