/*
 * Checks that untracked names which cannot be committed as they stand are reported to the user and
 * kept from the model. The first tests call leftOutLines alone and compare its wording and its
 * limits. The last one runs the whole program over fakes: git's listing goes in, the skipped names
 * come out on standard error, and the request body shows what was sent. Path filters narrow both
 * the report and the request.
 */
#include "driver/left_out.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "driver/run.h"
#include "support/fake_environment.h"
#include "support/fake_http_client.h"
#include "support/fake_interrupts.h"
#include "support/fake_runner.h"
#include "support/test_support.h"

namespace carve {
namespace {

using lines = std::vector<std::string>;
using enum leftOutName::reason;
using testing::exitedWith;

constexpr const char* twoHunks =
    R"([{"file":"src/a.c","anchor":"A1","lines":"1-3"},{"file":"docs/b.md","anchor":"B1"}])";

// A repository with `preview` and the untracked names git prints as
// `untracked`, and a model that plans nothing.
struct leftOutRun {
  testing::fakeCommandRunner runner;
  testing::fakeEnvironment env{{"DEEPSEEK_API_KEY", "sk-secret"}};
  testing::fakeHttpClient http;
  testing::fakeInterrupts interrupts;
  std::ostringstream out, err;

  leftOutRun(const std::string& preview, const std::string& untracked) {
    runner.script("git", {"rev-parse", "--is-inside-work-tree"}, exitedWith(0, "true\n"));
    runner.script("hunkle", {"preview", "--all", "--json"}, exitedWith(0, preview));
    // Exit code 1 is how git config --get says that a setting is absent, so the untracked files
    // are listed as usual.
    runner.script("git", {"config", "--get", "status.showUntrackedFiles"}, exitedWith(1));
    runner.script("git", {"ls-files", "--others", "--exclude-standard"}, exitedWith(0, untracked));
    // An empty plan ends the run right after the request, so what was sent and printed can be
    // checked without any commit.
    http.script(testing::answer(200, R"({"choices":[{"message":{"content":"[]"}}]})"));
  }

  status go(const lines& args) { return run(args, runner, env, http, interrupts, out, err); }

  std::string sentBody() const {
    // Without a request there is no front() to read, so the body counts as empty.
    return http.requests().empty() ? "" : http.requests().front().body;
  }
};

TEST(LeftOutLines, OneShortLinePerFileAndOneForTheRepositories) {
  // Each unfit name gets its own line in the order given, while the two repositories, first and
  // last here, share one line at the end. The byte 0xE9 is printed as the four characters \xe9.
  const std::vector<leftOutName> leftOut = {{"vendor/lib/", nestedRepository},
                                            {" notes.txt", whiteSpaceAtEnd},
                                            {"caf\xe9.txt", notUTF8},
                                            {"tools/x/", nestedRepository}};
  EXPECT_EQ(leftOutLines(leftOut),
            (lines{"skipped untracked file \" notes.txt\": its name begins or ends with white "
                   "space",
                   "skipped untracked file \"caf\\xe9.txt\": its name is not valid UTF-8",
                   "skipped nested repositories, which are not submodules: \"vendor/lib/\", "
                   "\"tools/x/\""}));
  EXPECT_EQ(leftOutLines({}), lines{});
}

// However many there are, and however long their names, the lines stay few
// and short.
TEST(LeftOutLines, ManyOrLongNamesAreCounted) {
  // 5000 letters and one invalid byte make the 5001 bytes that the line reports after showing the
  // first 200.
  std::vector<leftOutName> leftOut = {{std::string(5000, 'n') + "\xff", notUTF8}};
// g++ 12 at -O2 takes these concatenations for overlapping copies out of bounds.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
  for (int i = 0; i < 25; ++i) leftOut.push_back({"f" + std::to_string(i) + " ", whiteSpaceAtEnd});
  for (int i = 0; i < 8; ++i) leftOut.push_back({"r" + std::to_string(i) + "/", nestedRepository});
#pragma GCC diagnostic pop
  const lines got = leftOutLines(leftOut);
  // There are 1 + 25 = 26 unfit names: 10 get a line of their own, one line counts the other 16,
  // and the repositories take the last, which makes 12 lines.
  ASSERT_EQ(got.size(), leftOutLinesShown + 2);
  EXPECT_EQ(got[0], "skipped untracked file \"" + std::string(200, 'n') +
                        "\"\u2026(5001 bytes): its name is not valid UTF-8");
  EXPECT_EQ(got[1], "skipped untracked file \"f0 \": its name begins or ends with white space");
  EXPECT_EQ(got[leftOutLinesShown], "skipped 16 more files with such names");
  // Eight repositories: five are named and 8 - 5 = 3 are counted.
  EXPECT_EQ(got.back(),
            "skipped nested repositories, which are not submodules: \"r0/\", \"r1/\", \"r2/\", "
            "\"r3/\", \"r4/\" and 3 more");
  for (const std::string& line : got) EXPECT_LE(line.size(), 300u) << line;
}

// Untracked names that could not be committed as the model would name them
// are not sent; standard error names those within the filters, before the
// model is asked or a notice is printed.
TEST(Run, UntrackedNamesThatCannotBeCommittedAreNamedAndNotSent) {
  // This is how git prints the names: one with a byte outside ASCII is quoted with octal escapes
  // (\351 is 0xE9), and an untracked nested repository ends with a slash. The blanks before
  // notes.txt and after new.c belong to the names, so the listing must not be trimmed line by
  // line.
  const std::string listed = " notes.txt\nnotes.txt\n\"caf\\351.txt\"\nvendor/lib/\nsrc/new.c \n";
  const std::string spaced =
      "skipped untracked file \" notes.txt\": its name begins or ends "
      "with white space\n";
  const std::string latin1 =
      "skipped untracked file \"caf\\xe9.txt\": its name is not valid "
      "UTF-8\n";
  const std::string srcSpaced =
      "skipped untracked file \"src/new.c \": its name begins or "
      "ends with white space\n";
  const std::string nested =
      "skipped nested repositories, which are not submodules: \"vendor/lib/\"\n";
  struct testCase {
    std::string name;
    std::string preview;
    lines args;
    std::string wantErr;
    std::string wantOut;
    std::string wantUntrackedSent;  // empty: the model is not asked
  };
  // Under the filter src/ no untracked file is left to send, so the second case looks for the
  // hunks instead. The last case has nothing to send at all, yet its skipped names are still
  // reported beside the notice.
  const testCase cases[] = {
      {"all of them",
       twoHunks,
       {},
       spaced + latin1 + srcSpaced + nested,
       "",
       R"(\"untracked_files\":[\"notes.txt\"]})"},
      {"only those within the filters", twoHunks, {"src/"}, srcSpaced, "", R"(\"hunks\":[)"},
      {"nothing else left",
       "[]",
       {"vendor/", "src/"},
       srcSpaced + nested,
       "No matching changes found.\n",
       ""},
  };
  for (const testCase& c : cases) {
    SCOPED_TRACE(c.name);
    leftOutRun f(c.preview, listed);
    ASSERT_OK(f.go(c.args));
    EXPECT_EQ(f.err.str(), c.wantErr);
    EXPECT_EQ(f.out.str(), c.wantOut);
    if (c.wantUntrackedSent.empty()) {
      EXPECT_TRUE(f.http.requests().empty());
      continue;
    }
    const std::string body = f.sentBody();
    EXPECT_NE(body.find(c.wantUntrackedSent), std::string::npos) << body;
    // The leading blank matters: notes.txt itself is sent in the first case, while " notes.txt"
    // must not be.
    for (const char* never : {" notes.txt", "caf", "vendor", "new.c"})
      EXPECT_EQ(body.find(never), std::string::npos) << never << " in " << body;
  }
}

}  // namespace
}  // namespace carve
