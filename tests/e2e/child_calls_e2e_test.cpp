// The programs a run starts, with their exact argument lists, recorded by
// stand-ins for git and hunkle first on PATH that log every call git-carve
// makes itself (not those hunkle or git make) and then run the real program.
// A run that is not interrupted makes the calls its steps name and no other.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e/carve_run_harness.h"
#include "json/json.h"
#include "support/test_support.h"

namespace carve {
namespace {

namespace fs = std::filesystem;
using testing::carveSandbox;
using testing::readFile;
using testing::shell;
using testing::writeFile;
using call = std::vector<std::string>;

// Puts a stand-in for each of `programs` into `shims`: a call whose parent
// is git-carve is appended to `log` (arguments apart by \037, calls ended by
// \036), then the real program runs.
void recordCalls(const fs::path& shims, const fs::path& log,
                 const std::map<std::string, fs::path>& programs) {
  fs::create_directories(shims);
  for (const auto& [name, real] : programs) {
    // The script compares the name of its parent process, read from /proc, with git-carve. `exec`
    // names the real program by its full path, which keeps the script from finding itself again on
    // PATH, and lets git-carve see the real exit status.
    writeFile(shims / name,
              "#!/bin/sh\n"
              "if [ \"$(cat /proc/$PPID/comm 2>/dev/null)\" = git-carve ]; then\n"
              "  { printf '%s' '" +
                  name +
                  "'; for a in \"$@\"; do printf '\\037%s' \"$a\"; done;"
                  " printf '\\036'; } >> '" +
                  log.string() +
                  "'\n"
                  "fi\n"
                  "exec '" +
                  real.string() + "' \"$@\"\n");
    // Without the execute bit a search of PATH would pass over the script and find the real
    // program.
    fs::permissions(shims / name, fs::perms::owner_all);
  }
}

// For "git\037diff\036" `end` is 8 and the first separator 3, giving "git"; no other separator
// comes before `end`, so the rest, "diff", is added after the inner loop. An empty argument is
// kept as an empty string, and a missing log gives no calls.
std::vector<call> readCalls(const fs::path& log) {
  std::vector<call> calls;
  const std::string all = fs::exists(log) ? readFile(log) : "";
  std::size_t begin = 0;
  for (std::size_t end; (end = all.find('\036', begin)) != std::string::npos; begin = end + 1) {
    call c;
    std::size_t from = begin;
    for (std::size_t sep; (sep = all.find('\037', from)) < end; from = sep + 1)
      c.push_back(all.substr(from, sep - from));
    c.push_back(all.substr(from, end - from));
    calls.push_back(std::move(c));
  }
  return calls;
}

// The `lines` and `anchor` of each hunk that a request sent, by file.
struct sentHunk {
  std::string lines, anchor;
};

// Relies on the same message positions as whatWasAsked. A body that does not parse gives an empty
// map, which the size check in the test then stops on.
std::map<std::string, sentHunk> sentHunks(const std::string& body) {
  std::map<std::string, sentHunk> hunks;
  auto doc = json::document::parse(body);
  EXPECT_TRUE(doc.has_value());
  if (!doc) return hunks;
  std::string user;
  for (const auto& m : doc->root().members())
    if (m.key == "messages") user = m.val.elements().at(1).members().at(1).val.text();
  const std::string changes = user.substr(user.find("\n\n") + 2);
  auto input = json::document::parse(changes);
  EXPECT_TRUE(input.has_value()) << user;
  if (!input) return hunks;
  for (const auto& m : input->root().members()) {
    if (m.key != "hunks") continue;
    for (const auto& h : m.val.elements()) {
      std::string file;
      sentHunk sent;
      for (const auto& f : h.members()) {
        if (f.key == "file") file = f.val.text();
        if (f.key == "lines") sent.lines = f.val.text();
        if (f.key == "anchor") sent.anchor = f.val.text();
      }
      // emplace keeps the first hunk of a file and drops later ones, so `anchor` is that of the
      // first.
      hunks.emplace(file, sent);
    }
  }
  return hunks;
}

// commitCalls is a function because the anchors are known only once the run has sent its request.
struct callsCase {
  const char* name;
  std::string replies;  // the stand-in service's scripted replies
  int wantExit;
  // The calls after the untracked files are listed, given what was sent.
  std::function<std::vector<call>(const std::map<std::string, sentHunk>&)> commitCalls;
};

// Each case runs git-carve once, builds the expected list from the request it sent and compares
// that with the log, so a call that is added, dropped, reordered or given another argument fails
// the test.
TEST(ChildCallsE2E, ARunMakesExactlyItsCalls) {
  ASSERT_TRUE(fs::exists(carveSandbox::installedBin() / "git-carve"))
      << "install the programs into " << CARVE_TEST_PREFIX;
  const call diff = {"git", "diff", "--cached"};
  const callsCase cases[] = {
      {"hunks and a new file, each by its anchor", R"([{"planner": "spread", "commits": 3}])", 0,
       [&](const std::map<std::string, sentHunk>& sent) {
         return std::vector<call>{
             // A whole hunk shows no lines: it is staged by its anchor.
             {"hunkle", "add", "a.txt", "--anchor", sent.at("a.txt").anchor},
             diff,
             {"git", "commit", "-m", "Spread group 1"},
             {"hunkle", "add", "b.txt", "--anchor", sent.at("b.txt").anchor},
             diff,
             {"git", "commit", "-m", "Spread group 2"},
             {"hunkle", "add", "notes.txt", "--anchor", sent.at("notes.txt").anchor},
             diff,
             {"git", "commit", "-m", "Spread group 3"}};
       }},
      {"a new file whole, as the model gives it: by neither lines nor its name",
       R"([{"status": 200, "content": "[{\"message\": \"Notes\", \"changes\": [{\"file\": )"
       R"(\"notes.txt\", \"lines\": \"\", \"anchor\": \"\"}]}]"}])",
       0,
       [&](const std::map<std::string, sentHunk>&) {
         // notes.txt is untracked, so ls-files --error-unmatch fails and git itself adds the file;
         // ":(literal)" keeps git from reading the name as a pattern.
         return std::vector<call>{
             {"git", "ls-files", "--error-unmatch", "--", ":(literal)notes.txt"},
             {"git", "add", "--", ":(literal)notes.txt"},
             diff,
             {"git", "commit", "-m", "Notes"}};
       }},
      {"a tracked file by its first anchor, then an anchor given, which fails",
       R"([{"status": 200, "content": "[{\"message\": \"Whole a\", \"changes\": [{\"file\": )"
       R"(\"a.txt\"}]}, {\"message\": \"Just b\", \"changes\": [{\"file\": \"b.txt\", )"
       R"(\"lines\": \"\", \"anchor\": \"FROM-PREVIEW\"}]}]"}])",
       1,
       [&](const std::map<std::string, sentHunk>& sent) {
         // a.txt is tracked, so the same probe succeeds and the anchor sent for it is used. The
         // list ends at the add for b.txt: that anchor matches no hunk, so neither diff nor commit
         // follows.
         return std::vector<call>{{"git", "ls-files", "--error-unmatch", "--", ":(literal)a.txt"},
                                  {"hunkle", "add", "a.txt", "--anchor", sent.at("a.txt").anchor},
                                  diff,
                                  {"git", "commit", "-m", "Whole a"},
                                  {"hunkle", "add", "b.txt", "--anchor", "FROM-PREVIEW"}};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    carveSandbox box;
    const fs::path& repo = box.repo();
    writeFile(repo / "a.txt", "one\ntwo\nthree\n");
    writeFile(repo / "b.txt", "alpha\nbeta\n");
    // Committing first makes the edits below one hunk each in a.txt and b.txt, while notes.txt
    // stays untracked: the three files expected in the request.
    shell(repo, "git add a.txt b.txt && git commit -q -m Initial");
    writeFile(repo / "a.txt", "one\nTWO\nthree\n");
    writeFile(repo / "b.txt", "alpha\nbeta\ngamma\n");
    writeFile(repo / "notes.txt", "remember\n");
    box.service().setReplies(c.replies);

    // Both lie beside the repository, since inside it they would be listed as untracked files.
    const fs::path shims = box.home() / "shims", log = box.home() / "calls.log";
    const std::string git = shell(repo, "command -v git");
    recordCalls(shims, log,
                {{"git", git.substr(0, git.find('\n'))},
                 {"hunkle", carveSandbox::installedBin() / "hunkle"}});
    const auto r = box.run({}, {{"PATH", shims.string() + ":" + box.environment().front().second}});
    EXPECT_EQ(r.code, c.wantExit) << r.errorOutput;
    const auto requests = box.service().requests();
    ASSERT_EQ(requests.size(), 1u) << r.errorOutput;
    const std::map<std::string, sentHunk> sent = sentHunks(requests.front().body);
    // commitCalls looks files up with at(), which throws for a missing one, so the count is
    // checked first.
    ASSERT_EQ(sent.size(), 3u);

    // These calls come before the first commit's and are the same for every case.
    std::vector<call> want = {{"git", "rev-parse", "--is-inside-work-tree"},
                              {"hunkle", "preview", "--all", "--json"},
                              {"git", "config", "--get", "status.showUntrackedFiles"},
                              {"git", "ls-files", "--others", "--exclude-standard"}};
    for (call& after : c.commitCalls(sent)) want.push_back(std::move(after));
    EXPECT_EQ(readCalls(log), want);
  }
}

}  // namespace
}  // namespace carve
