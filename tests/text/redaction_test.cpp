#include "text/redaction.h"

#include <gtest/gtest.h>

namespace carve::text {
namespace {

TEST(Redact, MasksEveryOccurrenceOnce) {
  struct row {
    std::string text, secret, want;
  };
  const row rows[] = {
      {"", "sk", ""},
      {"no key here", "sk-1", "no key here"},
      {"key sk-1 and sk-1sk-1.", "sk-1", "key [redacted] and [redacted][redacted]."},
      {"sk-1", "sk-1", "[redacted]"},
      {"aaa", "aa", "[redacted]a"},  // left to right, no overlaps
      {"any text", "", "any text"},  // an empty secret masks nothing
      // A secret found inside the mark itself does not mask the mark again.
      {"d and d", "d", "[redacted] an[redacted] [redacted]"},
      {"[redacted]", "red", "[[redacted]acted]"},
  };
  for (const row& r : rows) EXPECT_EQ(redact(r.text, r.secret), r.want) << r.text;
}

}  // namespace
}  // namespace carve::text
