#include "driver/status_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace carve {
namespace {

TEST(StatusLine, DescribesWhatWasAskedAbout) {
  struct row {
    std::size_t hunks, newFiles;
    const char* want;
  };
  const row rows[] = {
      {1, 0, "1 hunk"},
      {12, 0, "12 hunks"},
      {0, 1, "1 new file"},
      {0, 2, "2 new files"},
      {3, 1, "3 hunks and 1 new file"},
  };
  for (const auto& r : rows) EXPECT_EQ(describeChanges(r.hunks, r.newFiles), r.want);
}

TEST(StatusLine, DrawsAtOnceAndErasesItselfWhenDone) {
  std::ostringstream err;
  { waitingStatus status(err, "2 hunks"); }
  EXPECT_EQ(err.str(), "\r\x1b[KAsking the model to group 2 hunks... 0s\r\x1b[K");
}

}  // namespace
}  // namespace carve
