// The record decoder's mismatch report: where the value was, under which key
// it was written, and what was found. The record rules themselves are pinned
// through the preview and plan decoders that use them.
#include "json/json_schema.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace carve::json {
namespace {

struct leaf {
  std::string Name;
};
// Holds a record both in a list and directly, so that mismatch paths can combine an index with a
// member name, as in leaves[1].name.
struct branch {
  std::vector<leaf> Leaves;
  leaf Top;
};

}  // namespace

// A specialisation cannot be declared inside the unnamed namespace when its template belongs to
// carve::json, so that namespace is closed here and reopened below. Both schemas must come before
// the first decode that uses them.
template <>
struct recordSchema<leaf> {
  static constexpr auto fields = std::tuple{field("name", &leaf::Name)};
};
template <>
struct recordSchema<branch> {
  static constexpr auto fields =
      std::tuple{field("leaves", &branch::Leaves), field("top", &branch::Top)};
};

namespace {

TEST(JsonSchemaMismatch, NamesThePathTheKeyAsWrittenAndWhatWasFound) {
  struct row {
    std::string source;
    std::string path, memberKey;
    std::string_view expected;
    kind found;
    std::string text;
  };
  const row rows[] = {
      {"7", "", "", "an object", kind::number, "expected an object, found a number"},
      {R"({"leaves":{}})", "leaves", "leaves", "an array", kind::object,
       "leaves: expected an array, found an object"},
      {R"({"leaves":[{"name":"a"},"b"]})", "leaves[1]", "", "an object", kind::string,
       "leaves[1]: expected an object, found a string"},
      {R"({"LEAVES":[null,{"N\u0041ME":true}]})", "leaves[1].name", "NAME", "a string",
       kind::boolean, "leaves[1].name: expected a string, found true"},
      {R"({"top":{"name":false}})", "top.name", "name", "a string", kind::boolean,
       "top.name: expected a string, found false"},
      {R"({"Top":[]})", "top", "Top", "an object", kind::array,
       "top: expected an object, found an array"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.source);
    auto doc = document::parse(r.source);
    ASSERT_TRUE(doc.has_value());
    branch out;
    const decodeStatus s = decodeInto(doc->root(), out);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().path, r.path);
    EXPECT_EQ(s.error().memberKey, r.memberKey);
    EXPECT_EQ(s.error().expected, r.expected);
    EXPECT_EQ(s.error().found, r.found);
    EXPECT_EQ(s.error().text(), r.text);
    // Decoding straight from the source must report the same text as decoding an already parsed
    // root.
    auto whole = decode<branch>(r.source);
    ASSERT_FALSE(whole.has_value());
    EXPECT_EQ(whole.error().message(), r.text);
  }
}

}  // namespace
}  // namespace carve::json
