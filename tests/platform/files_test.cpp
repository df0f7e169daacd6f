/*
 * Runs localFileSystem on real files and checks the outcome mostly through std::filesystem and the
 * test helpers, so that a fault in one of its methods is not hidden by another. Every test works
 * in a scopedTempDir of its own and shares no state with the rest. Writing is judged by content
 * and by what else lies in the directory afterwards. Reading calls report something absent as
 * nullopt or a null pointer, whereas replaceFile returns a status with a message.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace carve::platform {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::scopedTempDir;
using testing::writeFile;

// Every name in `dir`, for checking that no temporary file is left behind.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  // A directory is listed in no particular order, so the names are sorted before they are compared
  // with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(LocalFileSystem, ReplacesAFileWholeAndMakesItsDirectories) {
  scopedTempDir dir;
  localFileSystem files;
  // Neither "state" nor "deep" exists yet; the first replaceFile has to make both.
  const std::string target = (dir.path() / "state" / "deep" / "record").string();
  // The length 16 is 5 letters, the NUL and 10 more characters; without it the string would end at
  // the NUL.
  ASSERT_OK(files.replaceFile(target, std::string("first\0with a NUL", 16)));
  EXPECT_EQ(files.readFile(target), std::string("first\0with a NUL", 16));
  ASSERT_OK(files.replaceFile(target, "second"));
  EXPECT_EQ(readFile(target), "second");
  ASSERT_OK(files.replaceFile(target, ""));
  // An empty file reads as an empty string, not as nullopt, which stands for a file that cannot be
  // read.
  EXPECT_EQ(files.readFile(target), "");
  EXPECT_EQ(namesIn(dir.path() / "state" / "deep"), std::vector<std::string>{"record"});
}

TEST(LocalFileSystem, AFailedReplaceKeepsTheOldFileAndLeavesNothingBehind) {
  scopedTempDir dir;
  localFileSystem files;
  // A directory stands where the file should go: the rename fails.
  fs::create_directories(dir.path() / "busy" / "inside");
  const std::string busy = (dir.path() / "busy").string();
  const status refused = files.replaceFile(busy, "x");
  ASSERT_FALSE(refused.has_value());
  // Only the prefix with the path is fixed; the rest is the reason for the failure.
  EXPECT_TRUE(refused.error().message().starts_with("cannot write " + busy + ": "))
      << refused.error().message();
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"busy"});

  // A file stands where a directory should be.
  writeFile(dir.path() / "plain", "keep");
  EXPECT_FALSE(files.replaceFile((dir.path() / "plain" / "below").string(), "x").has_value());
  EXPECT_EQ(readFile(dir.path() / "plain"), "keep");
}

TEST(LocalFileSystem, ReadsTellsAndRemoves) {
  scopedTempDir dir;
  localFileSystem files;
  writeFile(dir.path() / "a" / "f", "12345");
  // The target is relative and is resolved from the link's own directory, so the working directory
  // does not matter.
  fs::create_symlink("a/f", dir.path() / "link");
  EXPECT_EQ(files.readFile((dir.path() / "missing").string()), std::nullopt);
  const std::string f = (dir.path() / "a" / "f").string();
  // The arguments are offset and length. Offset 1 and length 3 of "12345" give "234", a length
  // past the end is cut to "45", and an offset past the end gives an empty string, unlike a
  // missing file.
  EXPECT_EQ(files.readPart(f, 1, 3), "234");
  EXPECT_EQ(files.readPart(f, 3, 10), "45");
  EXPECT_EQ(files.readPart(f, 9, 2), "");
  EXPECT_EQ(files.readPart((dir.path() / "missing").string(), 0, 1), std::nullopt);
  EXPECT_EQ(files.readFile((dir.path() / "a").string()), std::nullopt);

  const auto file = files.info((dir.path() / "a" / "f").string(), false);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->type, fileInfo::kind::regular);
  EXPECT_EQ(file->size, 5u);
  EXPECT_EQ(file->owner, files.currentUser());
  EXPECT_FALSE(file->ownerExecutable);
  fs::permissions(dir.path() / "a" / "f", fs::perms::owner_exec, fs::perm_options::add);
  EXPECT_TRUE(files.info((dir.path() / "a" / "f").string(), true)->ownerExecutable);
  EXPECT_EQ(files.info((dir.path() / "a").string(), false)->type, fileInfo::kind::directory);
  // The second argument tells whether to follow a link: false describes the link itself, true the
  // file it points to.
  EXPECT_EQ(files.info((dir.path() / "link").string(), false)->type, fileInfo::kind::symlink);
  EXPECT_EQ(files.info((dir.path() / "link").string(), true)->type, fileInfo::kind::regular);
  EXPECT_EQ(files.info((dir.path() / "missing").string(), true), std::nullopt);

  files.removeAll((dir.path() / "a").string());
  // Removing a path that does not exist must pass quietly.
  files.removeAll((dir.path() / "never there").string());
  EXPECT_FALSE(fs::exists(dir.path() / "a"));
  EXPECT_FALSE(files.currentDirectory().empty());
}

TEST(LocalFileSystem, AnOpenFileIsReadInPartsAndLeftoverTemporaryFilesGo) {
  scopedTempDir dir;
  localFileSystem files;
  writeFile(dir.path() / "list", "0123456789");
  const auto list = files.openForReading((dir.path() / "list").string());
  ASSERT_NE(list, nullptr);
  fs::remove(dir.path() / "list");  // an open file is read to the end all the same
  EXPECT_EQ(list->read(2, 3), "234");
  // Only two bytes are left from offset 8, so a request for five returns "89".
  EXPECT_EQ(list->read(8, 5), "89");
  EXPECT_EQ(files.openForReading((dir.path() / "list").string()), nullptr);

  for (const char* name : {"preview", "preview.tmp123", "preview.tmp", "notes.tmpx", "a.tmp9"})
    writeFile(dir.path() / name, "x");
  fs::create_directories(dir.path() / "sub");
  writeFile(dir.path() / "sub" / "deep.tmp1", "x");
  // Of these names only preview.tmp123 and a.tmp9 go, where digits follow ".tmp". A bare ".tmp",
  // the ending ".tmpx" and files in subdirectories stay.
  files.removeTemporaryFiles(dir.path().string());
  EXPECT_EQ(namesIn(dir.path()),
            (std::vector<std::string>{"notes.tmpx", "preview", "preview.tmp", "sub"}));
  EXPECT_TRUE(fs::exists(dir.path() / "sub" / "deep.tmp1"));
  // A directory that does not exist is no error either.
  files.removeTemporaryFiles((dir.path() / "missing").string());
}

}  // namespace
}  // namespace carve::platform
