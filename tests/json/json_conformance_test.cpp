// Runs the reader over a public JSON parsing test suite (tests/json/conformance,
// with its licence): y_ files must parse, n_ files must fail, and i_ files
// (left open by RFC 8259) must follow this reader's rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "json/json.h"
#include "support/test_support.h"

namespace carve::json {
namespace {

namespace fs = std::filesystem;

const fs::path suiteDir =
    fs::path(CARVE_SOURCE_DIR) / "tests" / "json" / "conformance" / "test_parsing";

// The i_ files this reader rejects: text in UTF-16 and a leading byte-order
// mark. Every other i_ file (huge numbers kept as text, invalid UTF-8 and
// unpaired surrogate escapes read as U+FFFD, 500 levels of nesting) parses.
const std::set<std::string> rejectedOpenCases = {
    "i_string_UTF-16LE_with_BOM.json",
    "i_string_utf16BE_no_BOM.json",
    "i_string_utf16LE_no_BOM.json",
    "i_structure_UTF-8_BOM_empty_object.json",
};

std::vector<fs::path> suiteFiles() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(suiteDir))
    if (entry.is_regular_file() && entry.path().extension() == ".json")
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(JsonConformance, EveryCaseOfTheSuite) {
  ASSERT_TRUE(fs::is_directory(suiteDir)) << "no conformance suite at " << suiteDir;
  std::size_t counts[3] = {0, 0, 0};  // y, n, i
  for (const fs::path& file : suiteFiles()) {
    const std::string name = file.filename().string();
    const std::string source = testing::readFile(file);
    bool expectAccepted;
    switch (name[0]) {
      case 'y':
        expectAccepted = true, ++counts[0];
        break;
      case 'n':
        expectAccepted = false, ++counts[1];
        break;
      case 'i':
        expectAccepted = !rejectedOpenCases.contains(name), ++counts[2];
        break;
      default:
        continue;
    }
    SCOPED_TRACE(name);
    auto doc = document::parse(source);
    EXPECT_EQ(doc.has_value(), expectAccepted)
        << (doc ? std::string("accepted") : doc.error().message());
    EXPECT_EQ(document::validate(source).has_value(), expectAccepted);
    if (doc) {
      // The root spans the whole input but its surrounding white space.
      const auto first = source.find_first_not_of(" \t\r\n");
      const auto last = source.find_last_not_of(" \t\r\n");
      EXPECT_EQ(doc->root().raw(), source.substr(first, last - first + 1));
      // An array's elements are found alike without a document.
      if (doc->root().type() == kind::array) {
        std::vector<std::string_view> spans;
        for (const value& e : doc->root().elements()) spans.push_back(e.raw());
        EXPECT_EQ(arrayElements(source), spans);
      }
    }
  }
  EXPECT_EQ(counts[0], 95u);
  EXPECT_EQ(counts[1], 188u);
  EXPECT_EQ(counts[2], 35u);
}

TEST(JsonConformance, OpenCasesReadAsUnicodeReplacements) {
  ASSERT_TRUE(fs::is_directory(suiteDir)) << "no conformance suite at " << suiteDir;
  const std::string fffd = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"i_string_lone_second_surrogate.json", fffd},
      {"i_string_1st_valid_surrogate_2nd_invalid.json", fffd + "\xE1\x88\xB4"},
      {"i_string_invalid_utf-8.json", fffd},
      {"i_string_UTF8_surrogate_U+D800.json", fffd + fffd + fffd},
      {"i_string_iso_latin_1.json", fffd},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    const std::string source = testing::readFile(suiteDir / name);
    auto doc = document::parse(source);
    ASSERT_OK(doc);
    ASSERT_EQ(doc->root().type(), kind::array);
    EXPECT_EQ(doc->root().elements()[0].text(), text);
  }
}

}  // namespace
}  // namespace carve::json
