// The kept list of a preview's names, on the fake file system: what add
// finds for a name, and how a missing, damaged or other preview's list is
// told apart.
#include "hunkle/state/kept_preview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_files.h"
#include "support/test_support.h"

namespace carve::hunkle {
namespace {

const std::string state = "/repo/.git/hunkle";
const std::string listPath = state + "/preview";

// Three shapes of entry: a hunk with rows and a stamp, a path with a space and a non-ASCII letter
// whose stamp is empty, and an entry without rows or stamp. The tests rely on this order, since a
// name picks its object by position.
std::vector<keptObject> objects() {
  return {
      {"src/a.c", std::string(40, 'a') + ":40,4:5d41ab2c", "@@ -40,3 +40,4 @@ f\n a\n+b\n c\n d\n",
       "801-2a-1f-17b3-17b4"},
      {"docs/é guide.md", std::string(40, 'b') + ":1,2:00000001", "@@ -1 +1,2 @@\n x\n+y\n", ""},
      {"bin/tool", std::string(40, 'c') + ":whole:0123abcd", "", ""}};
}

TEST(keptPreviewTest, findsEachNameAndRefusesOthers) {
  testing::fakeFileSystem files;
  EXPECT_EQ(findKept(files, state, 1).result, lookup::outcome::missing);
  // With no list kept yet, names start at 1, whatever the count asked for.
  EXPECT_EQ(firstName(files, state, 3), 1u);

  ASSERT_OK(keepPreview(files, state, 1, objects()));
  for (std::size_t name = 1; name <= 3; ++name) {
    SCOPED_TRACE(name);
    // Names count from the first name given to keepPreview, here 1, so name 3 is objects()[2].
    const lookup found = findKept(files, state, name);
    ASSERT_EQ(found.result, lookup::outcome::found);
    EXPECT_EQ(found.object.path, objects()[name - 1].path);
    EXPECT_EQ(found.object.anchor, objects()[name - 1].anchor);
    EXPECT_EQ(found.object.rows, objects()[name - 1].rows);
    EXPECT_EQ(found.object.stamp, objects()[name - 1].stamp);
  }
  // 0 and 4 lie just outside the kept names 1 to 3. A list exists now, so the answer is unknown
  // and not missing.
  EXPECT_EQ(findKept(files, state, 0).result, lookup::outcome::unknown);
  EXPECT_EQ(findKept(files, state, 4).result, lookup::outcome::unknown);

  // The next preview's names go on from these, so old names are refused.
  EXPECT_EQ(firstName(files, state, 2), 4u);
  // Keeping a list replaces the one before: 4 becomes the only name, and 1 is refused although it
  // was found above.
  ASSERT_OK(keepPreview(files, state, 4, {objects()[2]}));
  EXPECT_EQ(findKept(files, state, 1).result, lookup::outcome::unknown);
  EXPECT_EQ(findKept(files, state, 4).object.path, "bin/tool");
}

TEST(keptPreviewTest, ADamagedListIsToldApartAndAFailedWriteIsAnError) {
  testing::fakeFileSystem files;
  // Starting at 7, the objects get the names 7, 8 and 9.
  ASSERT_OK(keepPreview(files, state, 7, objects()));
  const std::string whole = *files.readFile(listPath);

  std::string otherPath = whole;
  // Both paths have seven bytes, so the rest of the list stays where it was.
  otherPath.replace(otherPath.find("src/a.c"), 7, "src/b.c");  // the checksum no longer fits
  files.addFile(listPath, otherPath);
  EXPECT_EQ(findKept(files, state, 7).result, lookup::outcome::damaged);
  // Damage is judged per entry: the altered first one leaves its neighbour usable.
  EXPECT_EQ(findKept(files, state, 8).result, lookup::outcome::found);
  std::string otherRows = whole;
  otherRows.replace(otherRows.find("+b\n"), 3, "+c\n");
  files.addFile(listPath, otherRows);
  EXPECT_EQ(findKept(files, state, 7).result, lookup::outcome::damaged);

  files.addFile(listPath, whole.substr(0, whole.size() / 2));  // cut short
  // 9 names the last object, whose entry the cut takes away; that must read as damaged, not as a
  // name never given.
  EXPECT_EQ(findKept(files, state, 9).result, lookup::outcome::damaged);
  files.addFile(listPath, "not a list\n");
  EXPECT_EQ(findKept(files, state, 7).result, lookup::outcome::damaged);

  files.failWrites();
  EXPECT_ERROR(
      keepPreview(files, state, 1, objects()),
      "cannot keep the list of changes: cannot write " + listPath + ": No space left on device");
}

}  // namespace
}  // namespace carve::hunkle
