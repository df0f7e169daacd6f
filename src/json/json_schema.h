// Decoding parsed JSON into plain records, driven by a per-record table of
// fields instead of hand-written code per record.
//
// A record type opts in by specialising `recordSchema` with a tuple of
// `field(key, &record::Member)`. The rules are the same for every record:
// - members are matched to fields by key, exactly first and else under
//   Unicode simple case folding; members that match no field are skipped
//   without looking at their value, at any depth;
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

namespace carve::schema {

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

// Where and how a value failed to match its type: `path` like
// "choices[1].message", empty for the top value.
struct mismatch {
  std::string path;
  std::string what;
};
using decodeStatus = std::expected<void, mismatch>;

namespace detail {

inline std::string_view describe(json::value v) {
  if (v.type() == json::kind::boolean) return v.boolean() ? "true" : "false";
  return json::kindName(v.type());
}

inline std::unexpected<mismatch> typeMismatch(std::string_view wanted, json::value found) {
  std::string what = "expected ";
  what += wanted;
  what += ", found ";
  what += describe(found);
  return std::unexpected(mismatch{"", std::move(what)});
}

// `segment` followed by the path below it.
inline mismatch under(std::string segment, mismatch inner) {
  if (!inner.path.empty() && inner.path.front() != '[') segment += '.';
  segment += inner.path;
  inner.path = std::move(segment);
  return inner;
}

}  // namespace detail

inline decodeStatus decodeInto(json::value v, std::string& out);
template <class T>
decodeStatus decodeInto(json::value v, std::vector<T>& out);
template <schemaRecord T>
decodeStatus decodeInto(json::value v, T& out);

inline decodeStatus decodeInto(json::value v, std::string& out) {
  if (v.type() == json::kind::null) return {};
  if (v.type() != json::kind::string) return detail::typeMismatch("a string", v);
  out = v.text();
  return {};
}

template <class T>
decodeStatus decodeInto(json::value v, std::vector<T>& out) {
  if (v.type() == json::kind::null) return {};
  if (v.type() != json::kind::array) return detail::typeMismatch("an array", v);
  const std::vector<json::value> elements = v.elements();
  out.clear();
  out.reserve(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    T item{};
    if (auto s = decodeInto(elements[i], item); !s)
      return std::unexpected(detail::under("[" + std::to_string(i) + "]", std::move(s.error())));
    out.push_back(std::move(item));
  }
  return {};
}

template <schemaRecord T>
decodeStatus decodeInto(json::value v, T& out) {
  if (v.type() == json::kind::null) return {};
  if (v.type() != json::kind::object) return detail::typeMismatch("an object", v);
  constexpr auto& fields = recordSchema<T>::fields;
  for (const json::value::member& m : v.members()) {
    const int index =
        std::apply([&](const auto&... f) { return json::matchField(m.key, {f.key...}); }, fields);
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
    if (!s) return std::unexpected(detail::under(std::string(key), std::move(s.error())));
  }
  return {};
}

// Parses `source` as exactly one JSON value and decodes it into a fresh T.
// Fails with the reader's own text for malformed input, or with
// "<path>: expected <kind>, found <kind>" for a type mismatch.
template <class T>
result<T> decode(std::string_view source) {
  auto doc = json::document::parse(source);
  if (!doc) return std::unexpected(std::move(doc.error()));
  T out{};
  if (auto s = decodeInto(doc->root(), out); !s) {
    mismatch& m = s.error();
    return fail(m.path.empty() ? m.what : m.path + ": " + m.what);
  }
  return out;
}

}  // namespace carve::schema
