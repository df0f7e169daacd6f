// Fuzzes the JSON reader and the compact writer.
//
// Properties:
//  - parse and validate accept the same inputs;
//  - an accepted document's root raw() is the input without its surrounding
//    JSON white space, and every value's raw() is a span of the input;
//  - the decoded text of every string and member name reads back unchanged
//    after writeString;
//  - for an accepted array, arrayElements finds the raw() of each element;
//  - writeCompactRaw of an accepted input succeeds; its output is accepted
//    again, means the same (same values in the same order, same decoded
//    texts, same number texts), and compacting it once more changes nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "json/json.h"

namespace {

using carve::fuzz::require;
namespace json = carve::json;

std::string_view trimJSONSpace(std::string_view s) {
  constexpr std::string_view space = " \t\n\r";
  const std::size_t first = s.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// The decoded text of a string written by writeString and read back.
std::string rewrittenText(std::string_view text) {
  std::string written;
  json::writeString(written, text);
  auto doc = json::document::parse(written);
  require(doc.has_value(), "writeString output is accepted");
  require(doc->root().type() == json::kind::string, "writeString output is a string");
  return doc->root().text();
}

// One value of a document as far as its meaning goes.
struct meaning {
  json::kind type;
  std::string content;  // decoded text of a string, text of a number, "true"/"false"
  bool operator==(const meaning&) const = default;
};

// The values of the document, each container before its contents and an
// object's member names (as strings) right after the object, checking spans
// and string texts on the way. Iterative, as documents may nest thousands
// deep.
std::vector<meaning> walk(const json::document& doc, std::string_view source) {
  std::vector<meaning> out;
  std::vector<json::value> pending{doc.root()};
  while (!pending.empty()) {
    const json::value v = pending.back();
    pending.pop_back();
    require(carve::fuzz::isSpanOf(v.raw(), source), "raw() is a span of the input");
    require(!v.raw().empty(), "raw() is not empty");
    switch (v.type()) {
      case json::kind::null:
        out.push_back({json::kind::null, ""});
        break;
      case json::kind::boolean:
        out.push_back({json::kind::boolean, v.boolean() ? "true" : "false"});
        require(v.raw() == (v.boolean() ? "true" : "false"), "a boolean's raw() is its literal");
        break;
      case json::kind::number:
        out.push_back({json::kind::number, std::string(v.raw())});
        break;
      case json::kind::string: {
        std::string text = v.text();
        require(rewrittenText(text) == text, "a string's text survives writeString");
        out.push_back({json::kind::string, std::move(text)});
        break;
      }
      case json::kind::array: {
        out.push_back({json::kind::array, ""});
        const std::vector<json::value> elements = v.elements();
        for (auto it = elements.rbegin(); it != elements.rend(); ++it) pending.push_back(*it);
        break;
      }
      case json::kind::object: {
        out.push_back({json::kind::object, ""});
        const std::vector<json::value::member> members = v.members();
        for (const auto& m : members) {
          require(rewrittenText(m.key) == m.key, "a member name survives writeString");
          out.push_back({json::kind::string, m.key});
        }
        for (auto it = members.rbegin(); it != members.rend(); ++it) pending.push_back(it->val);
        break;
      }
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = carve::fuzz::asText(data, size);
  auto doc = json::document::parse(input);
  const bool valid = json::document::validate(input).has_value();
  require(doc.has_value() == valid, "parse and validate agree");
  if (!doc) {
    std::string out = "kept";
    require(!json::writeCompactRaw(out, input).has_value(), "compacting rejects what parse does");
    require(out == "kept", "a failed compaction appends nothing");
    return 0;
  }
  require(doc->root().raw() == trimJSONSpace(input), "root raw() is the trimmed input");
  const std::vector<meaning> values = walk(*doc, input);
  if (doc->root().type() == json::kind::array) {
    std::vector<std::string_view> spans;
    for (const json::value& e : doc->root().elements()) spans.push_back(e.raw());
    require(json::arrayElements(input) == spans, "arrayElements finds each element's raw()");
  }

  std::string compact;
  require(json::writeCompactRaw(compact, input).has_value(), "an accepted input compacts");
  auto again = json::document::parse(compact);
  require(again.has_value(), "compacted output is accepted");
  require(walk(*again, compact) == values, "compacting keeps the meaning");
  std::string twice;
  require(json::writeCompactRaw(twice, compact).has_value(), "compacted output compacts");
  require(twice == compact, "compacting is a fixed point");
  return 0;
}
