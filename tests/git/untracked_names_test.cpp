// Which untracked names are offered to the model, as git lists them: only
// those that can be committed under the name the model will see.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "git/commands.h"
#include "support/fake_runner.h"
#include "support/test_support.h"

namespace carve {
namespace {

using testing::exitedWith;
using testing::fakeCommandRunner;
using testing::scopedChdir;
using testing::scopedEnv;
using testing::scopedTempDir;
using testing::shell;
using testing::writeFile;
using strings = std::vector<std::string>;
namespace fs = std::filesystem;

const strings untrackedArgs = {"ls-files", "--others", "--exclude-standard"};

// The names left out for `why`, in git's order.
strings leftOutPaths(const untrackedFiles& files, leftOutName::reason why) {
  strings paths;
  for (const leftOutName& name : files.leftOut)
    if (name.why == why) paths.push_back(name.path);
  return paths;
}

TEST(ListUntrackedFiles, OnlyLineFeedsEndNamesAndBlankLinesAreDropped) {
  fakeCommandRunner runner;
  runner.script("git", untrackedArgs,
                exitedWith(0, "\n  a.txt \r\n\r\n \t\nsub/b c.txt\r\n\"caf\\303\\251.txt\"\n"));
  const auto files = listUntrackedFiles(runner);
  ASSERT_OK(files);
  EXPECT_EQ(files->paths, (strings{"sub/b c.txt", "caf\xc3\xa9.txt"}));
  // White space around a name is part of it: such names are not offered.
  EXPECT_EQ(leftOutPaths(*files, leftOutName::reason::whiteSpaceAtEnd),
            (strings{"  a.txt ", " \t"}));
  EXPECT_EQ(files->leftOut.size(), 2u);

  fakeCommandRunner empty;
  const auto none = listUntrackedFiles(empty);
  ASSERT_OK(none);
  EXPECT_TRUE(none->paths.empty());
  EXPECT_TRUE(none->leftOut.empty());
}

// Names that could not be committed as the model would name them stay out
// of what is offered; every other name, however odd, is offered as it is.
TEST(ListUntrackedFiles, LeavesOutNamesThatCannotBeCommittedAsShown) {
  struct testCase {
    std::string printed;                     // a line as git prints it
    std::string path;                        // its real bytes
    std::optional<leftOutName::reason> why;  // nullopt: offered
  };
  using enum leftOutName::reason;
  const testCase cases[] = {
      {" notes.txt", " notes.txt", whiteSpaceAtEnd},
      {"notes.txt ", "notes.txt ", whiteSpaceAtEnd},
      {"\"\\tnotes.txt\"", "\tnotes.txt", whiteSpaceAtEnd},
      {"\"notes.txt\\r\"", "notes.txt\r", whiteSpaceAtEnd},
      {"\"nbsp\\302\\240\"", "nbsp\u00a0", whiteSpaceAtEnd},
      {"\"\\343\\200\\200ideographic\"", "\u3000ideographic", whiteSpaceAtEnd},
      {"\"caf\\351.txt\"", "caf\xe9.txt", notUTF8},
      {"\"cut\\303\"", "cut\xc3", notUTF8},
      {"vendor/lib/", "vendor/lib/", nestedRepository},
      {"\" spaced/\"", " spaced/", nestedRepository},
      {"\"tab\\there.txt\"", "tab\there.txt", std::nullopt},
      {"\"say \\\"hi\\\".txt\"", "say \"hi\".txt", std::nullopt},
      {"a b.txt", "a b.txt", std::nullopt},
      {"\"caf\\303\\251.txt\"", "caf\xc3\xa9.txt", std::nullopt},
      {"-dash", "-dash", std::nullopt},
  };
  for (const testCase& c : cases) {
    SCOPED_TRACE(c.printed);
    fakeCommandRunner runner;
    runner.script("git", untrackedArgs, exitedWith(0, "first.txt\n" + c.printed + "\nlast.txt\n"));
    const auto files = listUntrackedFiles(runner);
    ASSERT_OK(files);
    if (c.why) {
      EXPECT_EQ(files->paths, (strings{"first.txt", "last.txt"}));
      ASSERT_EQ(files->leftOut.size(), 1u);
      EXPECT_EQ(files->leftOut[0].path, c.path);
      EXPECT_EQ(files->leftOut[0].why, *c.why);
    } else {
      EXPECT_EQ(files->paths, (strings{"first.txt", c.path, "last.txt"}));
      EXPECT_TRUE(files->leftOut.empty());
    }
  }
}

TEST(ListUntrackedFilesInGit, NamesLeftOutAsGitListsThem) {
  scopedTempDir dir;
  // Keeps git from finding a repository above the temporary directory.
  scopedEnv ceiling("GIT_CEILING_DIRECTORIES", dir.path().parent_path().c_str());
  platform::systemCommandRunner runner;
  testing::initRepo(dir.path());
  writeFile(dir.path() / "notes.txt", "tracked\n");
  shell(dir.path(), "git add notes.txt && git commit -q -m init");
  const strings odd = {" notes.txt", "notes.txt ", "\tnotes.txt", "caf\xe9.txt"};
  for (const auto& name : odd) writeFile(dir.path() / name, "x\n");
  writeFile(dir.path() / "a\tb.txt", "x\n");
  fs::create_directories(dir.path() / "vendor/lib");
  shell(dir.path() / "vendor/lib", "git init -q && echo v > v.txt");
  writeFile(dir.path() / "vendor/own.txt", "x\n");

  scopedChdir here(dir.path());
  // With core.quotePath off, git prints bytes above 0x7f as they are.
  for (const char* quotePath : {"true", "false"}) {
    SCOPED_TRACE(quotePath);
    shell(dir.path(), std::string("git config core.quotePath ") + quotePath);
    const auto files = listUntrackedFiles(runner);
    ASSERT_OK(files);
    EXPECT_EQ(files->paths, (strings{"a\tb.txt", "vendor/own.txt"}));
    using enum leftOutName::reason;
    EXPECT_EQ(leftOutPaths(*files, whiteSpaceAtEnd),
              (strings{"\tnotes.txt", " notes.txt", "notes.txt "}));
    EXPECT_EQ(leftOutPaths(*files, notUTF8), strings{"caf\xe9.txt"});
    EXPECT_EQ(leftOutPaths(*files, nestedRepository), strings{"vendor/lib/"});
  }
}

}  // namespace
}  // namespace carve
