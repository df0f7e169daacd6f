// readIndexEntry against the index files git itself writes: every version
// (2, 3 and 4) with SHA-1 and SHA-256 ids, long and non-ASCII names, every
// mode, the entry flags and conflicts read as `git ls-files -s --debug` lists
// them, and what the reader cannot read for certain (split and sparse
// indexes, other versions, damaged or cut files) reads as `unknown`.
#include "hunkle/git/index_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "hunkle/hunkle_harness.h"
#include "support/test_support.h"

namespace carve::hunkle {
namespace {

namespace fs = std::filesystem;
using hunkletest::testRepo;
using hunkletest::visible;

// One entry as `git ls-files -s --debug -z` lists it.
struct listedEntry {
  std::string path, mode, oid;
  int stage = 0;
  std::uint32_t flags = 0;  // git's in-memory entry flags
};

// git's in-memory flags of an entry, as --debug prints them.
constexpr std::uint32_t gitAssumeValid = 0x8000, gitIntentToAdd = 1u << 29,
                        gitSkipWorktree = 1u << 30;

std::vector<listedEntry> listed(const testRepo& repo) {
  const std::string out = repo.gitOk({"ls-files", "-s", "--debug", "-z"});
  std::vector<listedEntry> entries;
  for (std::size_t pos = 0; pos < out.size();) {
    // "MODE OID STAGE\tPATH\0", then "  name: value\n" lines, flags last.
    const std::size_t nul = out.find('\0', pos);
    const std::size_t flagsAt = out.find("flags: ", nul);
    const std::size_t eol = out.find('\n', flagsAt);
    if (eol == std::string::npos) {
      ADD_FAILURE() << "unexpected ls-files output: " << visible(out.substr(pos));
      break;
    }
    const std::string record = out.substr(pos, nul - pos);
    const std::size_t space = record.find(' '), tab = record.find('\t');
    listedEntry e;
    e.mode = record.substr(0, space);
    e.oid = record.substr(space + 1, record.find(' ', space + 1) - space - 1);
    e.stage = record[tab - 1] - '0';
    e.path = record.substr(tab + 1);
    e.flags = static_cast<std::uint32_t>(
        std::stoul(out.substr(flagsAt + 7, eol - flagsAt - 7), nullptr, 16));
    entries.push_back(std::move(e));
    pos = eol + 1;
  }
  return entries;
}

std::string flagWords(bool intentToAdd, bool skipWorktree, bool assumeValid) {
  std::string words;
  if (intentToAdd) words += " intent-to-add";
  if (skipWorktree) words += " skip-worktree";
  if (assumeValid) words += " assume-valid";
  return words;
}

std::string describe(const indexFileEntry& e) {
  switch (e.result) {
    case indexFileEntry::outcome::absent:
      return "absent";
    case indexFileEntry::outcome::unmerged:
      return "unmerged";
    case indexFileEntry::outcome::unknown:
      return "unknown";
    case indexFileEntry::outcome::found:
      break;
  }
  char mode[16];
  std::snprintf(mode, sizeof mode, "%06o", static_cast<unsigned>(e.mode));
  return "found " + std::string(mode) + " " + e.oid +
         flagWords(e.intentToAdd, e.skipWorktree, e.assumeValid);
}

std::string gitsFlagWords(const listedEntry& e) {
  return flagWords((e.flags & gitIntentToAdd) != 0, (e.flags & gitSkipWorktree) != 0,
                   (e.flags & gitAssumeValid) != 0);
}

// What the reader should answer for `path`, as git lists the index.
std::string gitsAnswer(const std::vector<listedEntry>& entries, std::string_view path) {
  std::string answer = "absent";
  for (const listedEntry& e : entries) {
    if (e.path != path) continue;
    if (e.stage != 0) return "unmerged";
    answer = "found " + e.mode + " " + e.oid + gitsFlagWords(e);
  }
  return answer;
}

// A path fit for a failure message, however long.
std::string shown(std::string_view path) {
  if (path.size() <= 80) return visible(path);
  return visible(path.substr(0, 40)) + "..." + visible(path.substr(path.size() - 30)) + " (" +
         std::to_string(path.size()) + " bytes)";
}

// Every listed path and each of `others` reads from `bytes` as git lists it.
void expectReadsAsListed(std::string_view bytes, std::size_t idBytes,
                         const std::vector<listedEntry>& entries,
                         const std::vector<std::string>& others = {}) {
  std::vector<std::string> paths = others;
  for (const listedEntry& e : entries) paths.push_back(e.path);
  for (const std::string& path : paths)
    EXPECT_EQ(describe(readIndexEntry(bytes, path, idBytes)), gitsAnswer(entries, path))
        << "path " << shown(path);
}

// Every one of `paths` reads from `bytes` as unknown.
void expectUnknown(std::string_view bytes, std::size_t idBytes,
                   const std::vector<std::string>& paths) {
  for (const std::string& path : paths)
    EXPECT_EQ(describe(readIndexEntry(bytes, path, idBytes)), "unknown") << "path " << shown(path);
}

std::string indexBytes(const testRepo& repo) {
  return testing::readFile(repo.dir() / ".git" / "index");
}

std::uint32_t headerVersion(std::string_view bytes) {
  if (bytes.size() < 8) return 0;
  std::uint32_t v = 0;
  for (std::size_t i = 4; i < 8; ++i) v = v << 8 | static_cast<unsigned char>(bytes[i]);
  return v;
}

std::string withVersion(std::string bytes, std::uint32_t version) {
  for (std::size_t i = 0; i < 4; ++i) bytes[7 - i] = static_cast<char>(version >> (8 * i) & 0xff);
  return bytes;
}

void setVersion(const testRepo& repo, int version) {
  repo.gitOk({"update-index", "--index-version", std::to_string(version)});
}

bool hasExtendedFlags(const std::vector<listedEntry>& entries) {
  for (const listedEntry& e : entries)
    if ((e.flags & (gitIntentToAdd | gitSkipWorktree)) != 0) return true;
  return false;
}

// The version git writes when asked for `version`: version 3 is version 2
// with the flags only it can hold, so git writes 3 for 2 when an entry has
// one of them and 2 for 3 when none has.
std::uint32_t versionWritten(int version, bool extendedFlags) {
  if (version == 4) return 4;
  return extendedFlags ? 3 : 2;
}

// Has git write the index of `repo` in `version`; for version 3 an
// intent-to-add entry is added first when no entry needs that version.
void rewriteIndexAs(const testRepo& repo, int version) {
  if (version == 3 && !hasExtendedFlags(listed(repo))) {
    repo.write("intent-to-add.txt", "new\n");
    repo.gitOk({"add", "-N", "intent-to-add.txt"});
  }
  setVersion(repo, version);
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

std::vector<std::string> pathsOf(const std::vector<listedEntry>& entries) {
  std::vector<std::string> paths;
  for (const listedEntry& e : entries) paths.push_back(e.path);
  return paths;
}

struct objectFormat {
  const char* name;
  std::size_t idBytes;
};
constexpr objectFormat objectFormats[] = {{"sha1", 20}, {"sha256", 32}};

// A new repository in `dir` whose objects are named by `format`.
void initRepoOf(const fs::path& dir, const objectFormat& format) {
  testing::shell(dir, std::string("git init -q -b main --object-format=") + format.name +
                          " . && git config user.name 'Test User' && "
                          "git config user.email test@example.invalid && "
                          "git config commit.gpgsign false");
}

// A directory name of 22 components, more than 0xfff bytes in all: its
// entries' names do not fit the length field of an entry's flags.
std::string longDirectory() {
  std::string dir = "long";
  for (char c = 'a'; c <= 'v'; ++c) dir += "/" + std::string(190, c);
  return dir;
}

// Regular, executable, empty, symlink and submodule entries; nested
// directories; names sharing long prefixes (which version 4 stores as an
// edit of the name before); UTF-8 and Latin-1 names; names longer than
// 0xfff bytes; a commit (so the index has a cache tree) and a staged change.
void fillRepo(const testRepo& repo) {
  repo.write("a.txt", "a\n");
  repo.write("dir.txt", "sorts before dir/\n");
  repo.write("dir/a", "dir a\n");
  repo.write("dir/sub/deep/file.c", "int x;\n");
  repo.write("dir/sub/deep/file.h", "extern int x;\n");
  repo.write("dir/sub/deeper/x", "x\n");
  repo.write("src/components/widgets/button_controller.cpp", "1\n");
  repo.write("src/components/widgets/button_controller.h", "2\n");
  repo.write("src/components/widgets/button_controller_test.cpp", "3\n");
  repo.write("src/components/widgets/button_view.cpp", "4\n");
  repo.write("src/components/widgets/zebra.cpp", "5\n");
  repo.write("na\xc3\xafve/caf\xc3\xa9 \xc3\xbcml\xc3\xa4ut.txt", "utf-8\n");
  repo.write("caf\xe9.txt", "latin-1\n");
  repo.write("empty", "");
  repo.write("run.sh", "#!/bin/sh\n");
  fs::permissions(repo.dir() / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
  fs::create_symlink("a.txt", repo.dir() / "link");
  repo.commitAll();
  const std::string head = trimmed(repo.gitOk({"rev-parse", "HEAD"}));
  const std::string blob = trimmed(repo.gitOk({"hash-object", "-w", "--stdin"}, "long\n"));
  const std::string longDir = longDirectory();
  repo.gitOk({"update-index", "--add", "--cacheinfo", "160000," + head + ",vendor/lib",
              "--cacheinfo", "100644," + blob + "," + longDir + "/one", "--cacheinfo",
              "100755," + blob + "," + longDir + "/two"});
  repo.write("dir/a", "dir a, changed\n");
  repo.gitOk({"add", "dir/a"});
}

// Paths near those of fillRepo that are not in its index: directories,
// prefixes and extensions of names, a path under the submodule.
const std::vector<std::string> pathsNotInFillRepo = {
    "",
    "dir",
    "dir/",
    "dir/sub",
    "dir/sub/deep",
    "dir/sub/deep/file",
    "dir/sub/deep/file.cc",
    "a",
    "a.txt/",
    "A.TXT",
    "src/components/widgets/button_controller",
    "src/components/widgets/button_",
    "src/components/widgets/zebra.cpp.orig",
    "vendor",
    "vendor/lib/x",
    "caf",
    "long",
    longDirectory(),
    longDirectory() + "/on",
    "zzz-not-there",
};

TEST(indexFileTest, readsEveryEntryAsGitListsItInEachVersionAndObjectFormat) {
  for (const objectFormat& format : objectFormats) {
    SCOPED_TRACE(format.name);
    testing::scopedTempDir tmp;
    initRepoOf(tmp.path(), format);
    const testRepo repo(tmp.path());
    fillRepo(repo);
    const std::vector<listedEntry> filled = listed(repo);
    ASSERT_EQ(filled.size(), 19u);
    for (const listedEntry& e : filled) ASSERT_EQ(e.oid.size(), 2 * format.idBytes);
    for (const std::string& path : pathsNotInFillRepo)
      ASSERT_EQ(gitsAnswer(filled, path), "absent") << shown(path);

    std::size_t version2Size = 0;
    for (int version : {2, 3, 4}) {
      SCOPED_TRACE("version " + std::to_string(version));
      rewriteIndexAs(repo, version);
      const std::vector<listedEntry> entries = listed(repo);
      const std::string bytes = indexBytes(repo);
      ASSERT_EQ(headerVersion(bytes), static_cast<std::uint32_t>(version));
      if (version == 2) version2Size = bytes.size();
      // Version 4 keeps a name as an edit of the one before: much shorter.
      if (version == 4) {
        EXPECT_LT(bytes.size() + 4000, version2Size);
      }
      expectReadsAsListed(bytes, format.idBytes, entries, pathsNotInFillRepo);
    }
  }
}

TEST(indexFileTest, readsEntryFlagsAsGitListsThem) {
  // Each step adds to the one before; `flags` are every path's flags after it.
  struct step {
    const char* name;
    std::vector<std::string> args;
    bool extended;  // an entry has a flag version 2 cannot hold
    std::map<std::string, std::string> flags;
  };
  const std::vector<step> steps = {
      {"assume-unchanged",
       {"update-index", "--assume-unchanged", "assume", "both"},
       false,
       {{"assume", " assume-valid"}, {"both", " assume-valid"}}},
      {"skip-worktree",
       {"update-index", "--skip-worktree", "skip", "both"},
       true,
       {{"assume", " assume-valid"},
        {"skip", " skip-worktree"},
        {"both", " skip-worktree assume-valid"}}},
      {"intent-to-add",
       {"add", "-N", "ita"},
       true,
       {{"assume", " assume-valid"},
        {"skip", " skip-worktree"},
        {"both", " skip-worktree assume-valid"},
        {"ita", " intent-to-add"}}},
      {"skip-worktree taken off",
       {"update-index", "--no-skip-worktree", "both"},
       true,
       {{"assume", " assume-valid"},
        {"skip", " skip-worktree"},
        {"both", " assume-valid"},
        {"ita", " intent-to-add"}}},
      {"assume-unchanged taken off",
       {"update-index", "--no-assume-unchanged", "assume", "both"},
       true,
       {{"skip", " skip-worktree"}, {"ita", " intent-to-add"}}},
  };
  testRepo repo;
  for (const char* name : {"plain", "assume", "skip", "both"}) repo.write(name, name);
  repo.commitAll();
  repo.write("ita", "not added yet\n");

  for (const step& s : steps) {
    SCOPED_TRACE(s.name);
    repo.gitOk(s.args);
    const std::vector<listedEntry> entries = listed(repo);
    for (const listedEntry& e : entries) {
      const auto it = s.flags.find(e.path);
      ASSERT_EQ(gitsFlagWords(e), it == s.flags.end() ? "" : it->second) << e.path;
    }
    for (int version : {2, 3, 4}) {
      SCOPED_TRACE("version " + std::to_string(version));
      setVersion(repo, version);
      const std::string bytes = indexBytes(repo);
      ASSERT_EQ(headerVersion(bytes), versionWritten(version, s.extended));
      expectReadsAsListed(bytes, 20, entries, {"ita/", "nothere"});
    }
  }
}

TEST(indexFileTest, readsConflictedPathsAsUnmergedAndResolvedOnesAsFound) {
  testRepo repo;
  repo.write("both.txt", "base\n");
  repo.write("modified-deleted.txt", "base\n");
  repo.write("deleted-modified.txt", "base\n");
  repo.write("clean.txt", "clean\n");
  repo.commitAll();
  repo.gitOk({"checkout", "-q", "-b", "side"});
  repo.write("both.txt", "side\n");
  repo.write("deleted-modified.txt", "side\n");
  repo.write("added-added.txt", "side\n");
  repo.write("side-only.txt", "side\n");
  fs::remove(repo.dir() / "modified-deleted.txt");
  repo.commitAll("side");
  repo.gitOk({"checkout", "-q", "main"});
  repo.write("both.txt", "main\n");
  repo.write("modified-deleted.txt", "main\n");
  repo.write("added-added.txt", "main\n");
  fs::remove(repo.dir() / "deleted-modified.txt");
  repo.commitAll("main");
  ASSERT_EQ(repo.git({"merge", "-q", "side"}).exitCode, 1);

  std::vector<listedEntry> entries = listed(repo);
  std::map<std::string, std::string> stages;
  for (const listedEntry& e : entries) stages[e.path] += std::to_string(e.stage);
  ASSERT_EQ(stages, (std::map<std::string, std::string>{{"added-added.txt", "23"},
                                                        {"both.txt", "123"},
                                                        {"clean.txt", "0"},
                                                        {"deleted-modified.txt", "13"},
                                                        {"modified-deleted.txt", "12"},
                                                        {"side-only.txt", "0"}}));
  for (int version : {2, 3, 4}) {
    SCOPED_TRACE("version " + std::to_string(version));
    rewriteIndexAs(repo, version);
    entries = listed(repo);
    const std::string bytes = indexBytes(repo);
    ASSERT_EQ(headerVersion(bytes), static_cast<std::uint32_t>(version));
    expectReadsAsListed(bytes, 20, entries, {"both", "both.txt.orig"});
    for (const char* path : {"added-added.txt", "both.txt"})
      EXPECT_EQ(describe(readIndexEntry(bytes, path, 20)), "unmerged") << path;
  }

  // A resolved path is a stage-0 entry again; the index keeps its stages in
  // an extension ("REUC") that the reader steps over.
  repo.gitOk({"add", "both.txt"});
  entries = listed(repo);
  for (int version : {3, 4}) {
    SCOPED_TRACE("resolved, version " + std::to_string(version));
    setVersion(repo, version);
    const std::string bytes = indexBytes(repo);
    ASSERT_NE(bytes.find("REUC"), std::string::npos);
    expectReadsAsListed(bytes, 20, entries);
    EXPECT_EQ(gitsAnswer(entries, "both.txt").substr(0, 6), "found ");
  }
}

TEST(indexFileTest, answersUnknownForIndexesItCannotReadForCertain) {
  struct row {
    const char* name;
    const char* script;                              // run in the repository after a first commit
    const char* mark;                                // bytes the index must hold after it, if any
    std::function<std::string(std::string)> damage;  // applied to the bytes read
    bool optional;  // git may be unable to write such an index: skipped then
  };
  const auto kept = [](std::string b) { return b; };
  const char* sparse =
      "git sparse-checkout init --cone --sparse-index && git sparse-checkout set in";
  const std::string sparse4 = std::string(sparse) + " && git update-index --index-version 4";
  const std::vector<row> rows = {
      {"split index", "git update-index --split-index && echo new > f3 && git add f3", "link", kept,
       false},
      {"split index, version 4",
       "git update-index --index-version 4 && git update-index --split-index && "
       "echo new > f3 && git add f3",
       "link", kept, false},
      {"sparse index", sparse, "sdir", kept, true},
      {"sparse index, version 4", sparse4.c_str(), "sdir", kept, true},
      {"sparse index with every directory in the cone",
       "git sparse-checkout init --cone --sparse-index && git sparse-checkout set in out", "sdir",
       kept, true},
      {"sparse directory entry without the extension", sparse, "sdir",
       [](std::string b) {
         const std::size_t at = b.rfind("sdir");
         if (at != std::string::npos) b.erase(at, 8);  // an empty extension
         return b;
       },
       true},
      {"another signature", ":", nullptr,
       [](std::string b) {
         b[3] = 'X';
         return b;
       },
       false},
      {"version 1", ":", nullptr, [](std::string b) { return withVersion(std::move(b), 1); },
       false},
      {"version 5", ":", nullptr, [](std::string b) { return withVersion(std::move(b), 5); },
       false},
      {"version 5, written over version 4", "git update-index --index-version 4", nullptr,
       [](std::string b) { return withVersion(std::move(b), 5); }, false},
      {"version 3 entries under version 2", "echo new > f3 && git add -N f3", nullptr,
       [](std::string b) { return withVersion(std::move(b), 2); }, false},
      {"a name length that is not the name's", ":", nullptr,
       [](std::string b) {
         // The first entry's flags, after its id; replace() where g++ 12 sees
         // a write past a string it cannot size.
         const std::size_t flags = 12 + 40 + 20 + 1;
         if (b.size() > flags) b.replace(flags, 1, 1, static_cast<char>(b[flags] ^ 1));
         return b;
       },
       false},
      {"bytes after the checksum", ":", nullptr, [](std::string b) { return b + "extra"; }, false},
  };
  std::vector<std::string> skipped;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    testRepo repo;
    for (const char* path : {"f1", "f2", "in/x/a", "out/y/b", "out/z/c"}) repo.write(path, path);
    repo.commitAll();
    const std::vector<listedEntry> before = listed(repo);
    testing::shell(repo.dir(), r.script);
    const std::vector<listedEntry> entries = listed(repo);
    const std::string bytes = indexBytes(repo);
    if (r.mark != nullptr && bytes.find(r.mark) == std::string::npos) {
      if (r.optional) {
        skipped.push_back(r.name);
        continue;
      }
      ADD_FAILURE() << "git wrote no \"" << r.mark << "\" extension";
      continue;
    }
    if (r.mark == nullptr) expectReadsAsListed(bytes, 20, entries);  // before the damage
    std::vector<std::string> paths = pathsOf(before);
    paths.insert(paths.end(), {"f3", "in", "out", "out/", "nothere"});
    expectUnknown(r.damage(bytes), 20, paths);
  }
  if (!skipped.empty())
    GTEST_SKIP() << "this git writes no sparse index; not checked: " << skipped.front();
}

// Where a copy of an index of `size` bytes is cut: in the header, in the
// first entry, in the checksum and at points spread over the rest.
std::vector<std::size_t> cutPoints(std::size_t size, std::size_t idBytes) {
  std::vector<std::size_t> cuts = {0, 1, 4, 8, 11, 12, 13, 12 + idBytes};
  for (std::size_t at : {40, 61, 62, 63, 64, 70, 80}) cuts.push_back(at);
  for (std::size_t back : {idBytes + 1, idBytes, idBytes - 1, std::size_t{1}})
    cuts.push_back(size - back);
  for (std::size_t k = 1; k < 16; ++k) cuts.push_back(size * k / 16);
  return cuts;
}

TEST(indexFileTest, answersUnknownForTruncatedCopies) {
  for (const objectFormat& format : objectFormats) {
    SCOPED_TRACE(format.name);
    testing::scopedTempDir tmp;
    initRepoOf(tmp.path(), format);
    const testRepo repo(tmp.path());
    fillRepo(repo);
    const std::vector<std::string> paths = {"a.txt", "src/components/widgets/zebra.cpp",
                                            longDirectory() + "/two", "nothere"};
    for (int version : {2, 3, 4}) {
      SCOPED_TRACE("version " + std::to_string(version));
      rewriteIndexAs(repo, version);
      const std::string bytes = indexBytes(repo);
      ASSERT_EQ(headerVersion(bytes), static_cast<std::uint32_t>(version));
      expectReadsAsListed(bytes, format.idBytes, listed(repo));  // whole
      for (std::size_t cut : cutPoints(bytes.size(), format.idBytes)) {
        SCOPED_TRACE("cut to " + std::to_string(cut) + " of " + std::to_string(bytes.size()));
        ASSERT_LT(cut, bytes.size());
        expectUnknown(std::string_view(bytes).substr(0, cut), format.idBytes, paths);
      }
    }
  }
}

}  // namespace
}  // namespace carve::hunkle
