// Randomized property test of hunkle: random repositories, random edits,
// random selections staged in random orders and groupings with commits
// between them. After every call the index must hold exactly what the
// independent model renders and a version between BASE and the worktree
// (each change block's lines from either side, in order, a new line where
// its partner stood), so every commit of a split hunk reads in order; the
// working tree must be untouched, and at the end the index must equal the
// working tree. Whole-hunk selections are also
// compared with `git add -p` on a copy of the repository.
//
// Four runs: DistinctLines, where no two lines of a file are alike,
// RepeatedLines, a small alphabet full of identical lines, RepeatedBlocks,
// pasted code (one block of lines pasted many times, its copies edited
// alike, so that hunks of the same rows stand at several places and only
// their places tell them apart), and StagedFirst, repeated lines with some
// or all of the changes staged before the preview, some of them edited
// again after staging (the preview takes back what the work tree gives
// back exactly and lists it; an intermediate version stays staged, listed
// as such, and adding it changes nothing). When an index text
// can be read as more than one selection (identical lines, or a last line
// that only differs by its newline), a failure is marked "[identical lines
// read another way]": the index alone cannot tell such readings apart.
// A failing seed prints its steps as a shell script and a command that runs
// it again.
//
// Each run comes in two modes. Before the preview the file system's clock is
// let pass the last write, so every listed file has a stamp; the adds then
// run in this process, which tells the way each took. In the first mode an
// add of a listed hunk must take the one-process way wherever that way
// applies (a short name of a hunk with rows on both sides and no missing
// final newline, a regular entry holding the preview's blob or one an add of
// that way wrote); in the second (...Rereading) the index file is kept out of
// reach and every add must take the rereading way.
//
// Seeds: a fixed list by default; HUNKLE_SEEDS=N runs seeds 1..N,
// HUNKLE_SEEDS=a,b,c those seeds, HUNKLE_SEED=s the one seed s.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <random>
#include <set>
#include <sstream>

#include "hunkle/hunkle_harness.h"
#include "hunkle/in_process_harness.h"
#include "hunkle/model_harness.h"

namespace carve::hunkletest {
namespace {

class randomSource {
 public:
  explicit randomSource(unsigned long seed) : g_(seed) {}
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(g_); }
  bool chance(int percent) { return below(100) < percent; }
  template <class T>
  void shuffle(std::vector<T>& v) {
    std::shuffle(v.begin(), v.end(), g_);
  }

 private:
  std::mt19937_64 g_;
};

const std::vector<std::string> alphabet{"", "}", "{", "a", "b", "x=1;", "é", "\t"};
const std::vector<std::string> names{"a.txt", "dir/b.txt",   "with space.txt", "-dash.txt",
                                     "é.txt", "q\"uote.txt", "dir/c d.txt"};

// What the files of a run are made of.
enum class fileLines {
  distinct,  // no two lines of a file alike
  repeated,  // lines of a small alphabet, so identical lines abound
  blocks,    // one block of lines pasted several times, its copies edited alike
};

// Lines of one file, each with its own terminator ("\n", "\r\n" or none).
// With a `serial` counter every line gets a number of its own, so no two lines of a
// file are alike.
std::vector<std::string> randomLines(randomSource& r, int count, int eolStyle,
                                     unsigned long* serial) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    const bool crlf = eolStyle == 1 || (eolStyle == 2 && r.chance(50));
    std::string text = alphabet[r.below(static_cast<int>(alphabet.size()))];
    if (serial != nullptr) text += "#" + std::to_string(++*serial);
    lines.push_back(text + (crlf ? "\r\n" : "\n"));
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines, bool finalNewline) {
  std::string s;
  for (const auto& l : lines) s += l;
  if (!finalNewline && !s.empty()) {
    s.pop_back();
    if (!s.empty() && s.back() == '\r') s.pop_back();
  }
  return s;
}

// Collects the problems of one seed and the steps that led to them.
struct scenario {
  std::vector<std::string> problems;
  std::ostringstream log;
  int adds = 0, oneProcess = 0;  // adds of listed changes, and those taken in one process
  void check(bool ok, const std::string& what) {
    if (!ok && problems.size() < 8) problems.push_back(what);
  }
};

struct fileState {
  fileModel model;
  std::set<long> staged;
  std::vector<previewItem> hunks;
  std::string base;  // the BASE of the long notation, as at the preview
  bool worktreeAbsent = false;
  std::string mode;
  std::set<std::string> oneProcessBlobs;  // entry blobs an add of one process left
};

// A file of pasted code as first written: its first line ("" for none), the
// block pasted and how many times, and whether the file ends in a newline.
struct pastedFile {
  std::string lead;
  std::vector<std::string> block;
  int copies = 0;
  bool finalNewline = true;
};

// The way every add must go.
enum class addWays { oneProcessWherePossible, rereadingOnly };

std::string lsLine(const std::map<std::string, indexEntry>& idx, const std::string& path) {
  auto it = idx.find(path);
  return it == idx.end() ? "<none>" : it->second.mode + " " + it->second.oid;
}

class propertyRun {
 public:
  propertyRun(unsigned long seed, fileLines lines, scenario& out, bool stageFirst, addWays ways)
      : r_(seed),
        s_(out),
        unique_(lines == fileLines::distinct),
        blocks_(lines == fileLines::blocks),
        stageFirst_(stageFirst),
        ways_(ways) {}

  void run() {
    setUp();
    if (stageFirst_) stageSome();
    settleClock(repo_);
    const worktreeSnapshot unlisted = repo_.snapshot();
    const auto staged = repo_.index();
    const std::vector<previewItem> items = repo_.preview();
    s_.check(repo_.snapshot() == unlisted, "the preview changed the working tree");
    s_.check(repo_.index() == staged, "the preview changed the index");
    s_.log << "# preview: " << items.size() << " items\n";
    worktree_ = repo_.snapshot();
    // The index as the first add leaves it, once it took the work back.
    const auto idx = takenBack(staged, items);
    startIndex_ = idx;
    checkTakenBack(staged, idx, items);
    std::map<std::string, std::vector<previewItem>> byFile;
    for (const auto& i : items)
      if (!i.staged) byFile[i.file].push_back(i);
    std::vector<previewItem> units;
    for (auto& [file, list] : byFile) {
      fileState st;
      st.mode = idx.contains(file) ? idx.at(file).mode : "100644";
      for (const auto& i : list) {
        s_.check(!i.truncated, file + ": small hunk truncated");
        (i.lines.empty() ? units : st.hunks).push_back(i);
      }
      if (st.hunks.empty()) continue;
      // The long notation's BASE: the index blob as the run has it once
      // its first add took the staged work back.
      st.base = repo_.base(file);
      if (std::any_of(list.begin(), list.end(), [](const previewItem& i) { return i.wasStaged; }))
        st.base = idx.contains(file) ? idx.at(file).oid : "0";
      st.worktreeAbsent = !fs::exists(repo_.dir() / file);
      const std::string base = idx.contains(file) ? repo_.blob(idx.at(file).oid) : "";
      std::string w;
      if (!st.worktreeAbsent)
        w = repo_.blob(trimmed(repo_.gitOk({"hash-object", "-w", "--", file})));
      std::vector<const previewItem*> ptrs;
      for (const auto& h : st.hunks) ptrs.push_back(&h);
      auto model = buildFileModel(base, w, ptrs);
      if (!model) {
        s_.check(false,
                 file + ": preview rows do not rebuild the diff: " + model.error().message());
        return;
      }
      st.model = std::move(*model);
      files_[file] = std::move(st);
    }
    if (r_.chance(50)) compareWithAddPatch();
    stageInCommits(units);
    finalChecks();
  }

 private:
  static std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }

  // Nothing staged is lost by the preview: an entry it changed comes back
  // exactly from the work tree, and one listed as left staged is unchanged
  // and stays so when it is added.
  // `staged` with the HEAD entry of every path the preview lists as taken
  // back.
  std::map<std::string, indexEntry> takenBack(std::map<std::string, indexEntry> staged,
                                              const std::vector<previewItem>& items) {
    std::map<std::string, indexEntry> head;
    const std::string tree = repo_.git({"ls-tree", "-r", "-z", "HEAD"}).out;
    for (const std::string& rec : splitNul(tree)) {
      const std::size_t tab = rec.find('\t'), s1 = rec.find(' '), s2 = rec.rfind(' ', tab);
      if (tab == std::string::npos || s1 == std::string::npos) continue;
      head[rec.substr(tab + 1)] = {rec.substr(0, s1), rec.substr(s2 + 1, tab - s2 - 1), 0};
    }
    for (const previewItem& i : items) {
      if (!i.wasStaged) continue;
      if (head.contains(i.file))
        staged[i.file] = head.at(i.file);
      else
        staged.erase(i.file);
    }
    return staged;
  }

  static std::vector<std::string> splitNul(const std::string& s) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < s.size();) {
      std::size_t end = s.find('\0', at);
      if (end == std::string::npos) end = s.size();
      out.push_back(s.substr(at, end - at));
      at = end + 1;
    }
    return out;
  }

  void checkTakenBack(const std::map<std::string, indexEntry>& staged,
                      const std::map<std::string, indexEntry>& now,
                      const std::vector<previewItem>& items) {
    std::set<std::string> paths;
    for (const auto& [p, e] : staged) paths.insert(p);
    for (const auto& [p, e] : now) paths.insert(p);
    for (const std::string& p : paths) {
      const bool was = staged.contains(p), is = now.contains(p);
      if (was == is && (!was || staged.at(p) == now.at(p))) continue;
      if (!was) {
        s_.check(!fs::exists(repo_.dir() / p), p + ": a staged deletion taken back, file there");
        continue;
      }
      const bool there = fs::exists(repo_.dir() / p);
      s_.check(there, p + ": taken back, but the work tree does not hold it");
      if (!there) continue;
      const std::string oid = trimmed(repo_.gitOk({"hash-object", "--", p}));
      s_.check(oid == staged.at(p).oid,
               p + ": taken back, but git add gives " + oid + ", not " + lsLine(staged, p));
    }
    for (const previewItem& i : items) {
      if (!i.staged) continue;
      const std::string& p = i.file;
      s_.check(lsLine(staged, p) == lsLine(now, p), p + ": left staged but changed");
      addAnchor(repo_, i.file, i.anchor);
      begun_ = true;
      s_.log << "hunkle 'add' '" << i.file << "' '--anchor' '" << i.anchor << "'\n";
      s_.check(repo_.index() == now, p + ": adding a change left staged changed the index");
    }
  }

  void write(const std::string& path, const std::string& bytes) {
    repo_.write(path, bytes);
    if (path.find('/') != std::string::npos)
      s_.log << "mkdir -p '" << path.substr(0, path.rfind('/')) << "'\n";
    s_.log << "printf '" << visible(bytes) << "' > '" << path << "'\n";
  }

  std::string git(const std::vector<std::string>& args) {
    s_.log << "git";
    for (const auto& a : args) s_.log << " '" << a << "'";
    s_.log << "\n";
    return repo_.gitOk(args);
  }

  void setUp() {
    variant_ = r_.below(4);
    static const char* variantNames[] = {"plain", "autocrlf", "eol=crlf attribute", "hostile"};
    s_.log << "git init -q && git config user.name t && git config user.email t@t\n"
           << "# variant: " << variantNames[variant_] << "\n";
    if (variant_ == 1) git({"config", "core.autocrlf", "true"});
    if (variant_ == 2) write(".gitattributes", "*.txt text=auto eol=crlf\n");
    if (variant_ == 3) {
      testing::writeFile(config_.path() / "gitconfig", hostileGitConfig);
      repo_.setEnv("GIT_CONFIG_GLOBAL", (config_.path() / "gitconfig").string());
    }
    std::vector<std::string>& pool = pool_;
    pool = names;
    r_.shuffle(pool);
    pool.resize(1 + r_.below(6));
    std::vector<std::string> fresh;
    for (const auto& name : pool) {
      if (r_.chance(15)) {
        fresh.push_back(name);
        continue;
      }
      write(name, blocks_ ? pastedBlocks(name)
                          : joined(randomLines(r_, r_.below(41), r_.below(3),
                                               unique_ ? &serial_ : nullptr),
                                   r_.chance(80)));
    }
    git({"add", "-A"});
    git({"commit", "-q", "--no-verify", "--allow-empty", "-m", "base"});
    for (const auto& name : fresh) {
      write(name, blocks_ ? pastedBlocks(name)
                          : joined(randomLines(r_, r_.below(12), r_.below(3),
                                               unique_ ? &serial_ : nullptr),
                                   r_.chance(80)));
      if (r_.chance(70)) git({"add", "-N", "--", name});
    }
    for (const auto& name : pool)
      if (std::find(fresh.begin(), fresh.end(), name) == fresh.end()) edit(name);
  }

  // Everything staged, or some files staged whole and some of those edited
  // again.
  void stageSome() {
    if (r_.chance(50)) {
      git({"add", "-A"});
      return;
    }
    for (const auto& name : pool_) {
      if (!r_.chance(50)) continue;
      git({"add", "-A", "--", name});
      if (fs::exists(repo_.dir() / name) && r_.chance(30)) edit(name);
    }
  }

  void edit(const std::string& name) {
    if (blocks_) {
      editBlocks(name);
      return;
    }
    const std::string before = repo_.read(name);
    std::vector<std::string> lines = splitLines(before);
    bool finalNewline = before.empty() || before.back() == '\n';
    if (!finalNewline) lines.back() += "\n";
    if (r_.chance(8)) {
      fs::remove(repo_.dir() / name);
      s_.log << "rm '" << name << "'\n";
      return;
    }
    const int eol = r_.below(3);
    for (int n = 1 + r_.below(6); n > 0; --n) {
      const int pos = r_.below(static_cast<int>(lines.size()) + 1);
      const int len = 1 + r_.below(3);
      const int end = std::min<int>(pos + len, static_cast<int>(lines.size()));
      switch (r_.below(5)) {
        case 0: {
          auto add = randomLines(r_, len, eol, unique_ ? &serial_ : nullptr);
          lines.insert(lines.begin() + pos, add.begin(), add.end());
          break;
        }
        case 1:
          lines.erase(lines.begin() + pos, lines.begin() + end);
          break;
        case 2: {
          auto add = randomLines(r_, len, eol, unique_ ? &serial_ : nullptr);
          lines.erase(lines.begin() + pos, lines.begin() + end);
          lines.insert(lines.begin() + pos, add.begin(), add.end());
          break;
        }
        case 3:
          finalNewline = !finalNewline;
          // Distinct lines stay distinct even when one loses its newline.
          if (unique_ && !lines.empty())
            lines.back() = randomLines(r_, 1, lines.back().ends_with("\r\n") ? 1 : 0, &serial_)[0];
          break;
        default:
          if (r_.chance(20)) lines.clear();
          if (r_.chance(10)) lines.insert(lines.begin(), std::string("bin\0ary\n", 8));
      }
    }
    write(name, joined(lines, finalNewline));
    if (r_.chance(15)) {
      fs::permissions(repo_.dir() / name, fs::perms::owner_exec, fs::perm_options::add);
      s_.log << "chmod +x '" << name << "'\n";
    }
  }

  // A file of pasted code: one block of 7 to 10 lines, most of them unlike
  // the others, pasted 5 to 10 times, after a line of its own or not.
  std::string pastedBlocks(const std::string& name) {
    pastedFile& f = pasted_[name];
    const int eol = r_.below(3);
    f.block.clear();
    for (int i = 0, n = 7 + r_.below(4); i < n; ++i) {
      std::string line = randomLines(r_, 1, eol, nullptr).front();
      if (r_.chance(70)) line.insert(line.find_first_of("\r\n"), " " + std::to_string(i));
      f.block.push_back(std::move(line));
    }
    f.lead = r_.chance(50) ? "top\n" : "";
    f.copies = 5 + r_.below(6);
    f.finalNewline = r_.chance(85);
    std::vector<std::vector<std::string>> copies(static_cast<std::size_t>(f.copies), f.block);
    return pasted(f, copies, f.finalNewline);
  }

  // The file of `f`'s first line and `copies`.
  static std::string pasted(const pastedFile& f,
                            const std::vector<std::vector<std::string>>& copies,
                            bool finalNewline) {
    std::vector<std::string> lines;
    if (!f.lead.empty()) lines.push_back(f.lead);
    for (const auto& copy : copies) lines.insert(lines.end(), copy.begin(), copy.end());
    return joined(lines, finalNewline);
  }

  // The block with one or two runs of 2 to 5 lines inserted, deleted or
  // replaced, the new lines taken from the block itself or new.
  std::vector<std::string> editedBlock(std::vector<std::string> block) {
    const std::string eol = block.front().ends_with("\r\n") ? "\r\n" : "\n";
    for (int n = 1 + r_.below(2); n > 0; --n) {
      const int size = static_cast<int>(block.size());
      const int pos = r_.below(size + 1), len = 2 + r_.below(4);
      const int end = std::min(pos + len, size);
      std::vector<std::string> fresh;
      for (int i = 0; i < len; ++i)
        fresh.push_back(
            r_.chance(50) && size > 0
                ? block[static_cast<std::size_t>(r_.below(size))]
                : alphabet[static_cast<std::size_t>(r_.below(static_cast<int>(alphabet.size())))] +
                      " new" + eol);
      const int kind = r_.below(3);  // insert, delete, replace
      if (kind != 0) block.erase(block.begin() + pos, block.begin() + end);
      if (kind != 1) block.insert(block.begin() + pos, fresh.begin(), fresh.end());
    }
    if (block.empty()) block.push_back("}" + eol);
    return block;
  }

  // Edits a file of pasted code the way pasted code is edited: most copies
  // changed alike (in one of two ways), a copy added or taken out now and
  // then, so that hunks of the same text stand at several places.
  void editBlocks(const std::string& name) {
    if (r_.chance(5)) {
      fs::remove(repo_.dir() / name);
      s_.log << "rm '" << name << "'\n";
      return;
    }
    const pastedFile& f = pasted_.at(name);
    std::vector<std::vector<std::string>> versions;
    for (int v = 1 + r_.below(2); v > 0; --v) versions.push_back(editedBlock(f.block));
    std::vector<std::vector<std::string>> copies;
    for (int c = 0; c < f.copies; ++c)
      copies.push_back(
          r_.chance(25)
              ? f.block
              : versions[static_cast<std::size_t>(r_.below(static_cast<int>(versions.size())))]);
    if (r_.chance(30))
      copies.insert(copies.begin() + r_.below(static_cast<int>(copies.size()) + 1), versions[0]);
    if (r_.chance(30)) copies.erase(copies.begin() + r_.below(static_cast<int>(copies.size())));
    write(name, pasted(f, copies, r_.chance(10) ? !f.finalNewline : f.finalNewline));
    if (r_.chance(15)) {
      fs::permissions(repo_.dir() / name, fs::perms::owner_exec, fs::perm_options::add);
      s_.log << "chmod +x '" << name << "'\n";
    }
  }

  // The labels of `file` assigned to commit `c`, as calls of `add`.
  struct call {
    std::string file;
    std::vector<std::string> args;
    std::vector<long> labels;
    const previewItem* unit = nullptr;
    std::string misSigned;              // for rows of a named hunk: a row under the wrong sign
    const previewItem* hunk = nullptr;  // the hunk a call by its short name stages
  };

  // The rows `part` of a hunk whose changed rows are `labels`, written as a
  // model narrows the preview's "NAME:1-K": runs as ranges or one by one, in
  // any order, some twice, some under the sign of their kind, blanks here
  // and there.
  std::string rowsText(const std::vector<long>& labels, const std::vector<long>& part) {
    struct run {
      size_t first, last;  // rows, from 1
    };
    std::vector<run> runs;
    for (size_t i = 0; i < labels.size(); ++i) {
      if (std::find(part.begin(), part.end(), labels[i]) == part.end()) continue;
      if (!runs.empty() && runs.back().last == i && r_.chance(80))
        runs.back().last = i + 1;
      else
        runs.push_back({i + 1, i + 1});
    }
    std::vector<std::string> items;
    for (const run& k : runs) {
      const bool split = k.first != k.last && r_.chance(30);
      for (size_t a = k.first; a <= k.last; a = split ? a + 1 : k.last + 1) {
        const size_t b = split ? a : k.last;
        std::string item = std::to_string(a);
        if (b != a) item.append("-").append(std::to_string(b));
        bool oneKind = true;
        for (size_t row = a; row <= b; ++row)
          oneKind &= (labels[row - 1] < 0) == (labels[a - 1] < 0);
        if (oneKind && r_.chance(30)) item = (labels[a - 1] < 0 ? "-" : "+") + item;
        items.push_back(item);
        if (r_.chance(10)) items.push_back(item);
      }
    }
    if (r_.chance(30)) r_.shuffle(items);
    std::string text;
    for (const std::string& item : items)
      text += (text.empty() ? "" : r_.chance(15) ? " , " : ",") + item;
    return r_.chance(10) ? " " + text + " " : text;
  }

  std::vector<call> callsFor(const std::string& file, fileState& st,
                             const std::map<long, int>& commitOf, int c) {
    std::vector<call> calls;
    const std::string& base = st.base;
    const auto lines = [&](std::vector<long> labels) {
      return call{file, {"add", file, "--lines", linesText(base, labels)}, labels, nullptr, ""};
    };
    std::vector<long> mine;
    for (long l : st.model.labels)
      if (commitOf.at(l) == c) mine.push_back(l);
    if (mine.empty()) return calls;
    // Files of pasted code are staged mostly hunk by hunk by short names,
    // the requests an add of one process takes.
    switch (blocks_ && r_.chance(75) ? 0 : r_.below(3)) {
      case 0:  // per hunk
        for (const previewItem& h : st.hunks) {
          std::vector<long> part;
          const auto labels = hunkLabels(h);
          for (long l : labels)
            if (commitOf.at(l) == c) part.push_back(l);
          if (part.empty()) continue;
          // A row of the hunk under the sign of the other kind.
          const size_t wrong = static_cast<size_t>(r_.below(static_cast<int>(labels.size())));
          const std::string misSigned =
              h.anchor + ":" + (labels[wrong] < 0 ? "+" : "-") + std::to_string(wrong + 1);
          if (part.size() == labels.size() && r_.chance(50)) {  // as the preview shows it
            const bool byAnchor = r_.chance(50);
            calls.push_back(
                {file,
                 {"add", file, byAnchor ? "--anchor" : "--lines", byAnchor ? h.anchor : h.lines},
                 part,
                 nullptr,
                 misSigned,
                 &h});
          } else if (blocks_ || r_.chance(60)) {  // narrowed from the preview's "NAME:1-K"
            calls.push_back({file,
                             {"add", file, "--lines", h.anchor + ":" + rowsText(labels, part)},
                             part,
                             nullptr,
                             misSigned,
                             &h});
          } else {
            calls.push_back(lines(part));
          }
        }
        break;
      case 1:  // per label
        for (long l : mine) calls.push_back(lines({l}));
        break;
      default: {  // the whole file at once, shuffled, with already staged lines again
        std::vector<long> all = mine;
        for (long l : st.staged)
          if (r_.chance(20)) all.push_back(l);
        r_.shuffle(all);
        call one = lines(all);
        one.labels = mine;
        if (r_.chance(30)) {  // items in random order, not merged
          std::string text = base + ":";
          for (size_t i = 0; i < all.size(); ++i)
            text += (i ? "," : "") + std::string(all[i] < 0 ? "-" : "+") +
                    std::to_string(std::labs(all[i]));
          one.args[3] = text;
        }
        calls.push_back(one);
      }
    }
    return calls;
  }

  // Whether the one-process way applies to call `k` with the index as
  // `idx`: the preview kept the hunk's rows (both sides have rows, no final
  // newline is missing) and the entry is a regular file that holds the
  // preview's blob or a blob an add of that way wrote.
  bool oneProcessApplies(const call& k, const std::map<std::string, indexEntry>& idx) const {
    if (k.hunk == nullptr || k.hunk->oldCount == 0 || k.hunk->newCount == 0 ||
        k.hunk->diff.find("\n\\ No newline") != std::string::npos)
      return false;
    const fileState& st = files_.at(k.file);
    const auto entry = idx.find(k.file);
    if (st.base == "0" || entry == idx.end() ||
        (entry->second.mode != "100644" && entry->second.mode != "100755"))
      return false;
    return entry->second.oid == st.base || st.oneProcessBlobs.contains(entry->second.oid);
  }

  // Checks the way an add took, and keeps the blob an add of one process
  // left.
  void checkWay(const call& k, const std::string& line, const inProcessAdd& res,
                const std::map<std::string, indexEntry>& before) {
    if (!res.ok()) return;
    ++s_.adds;
    const bool oneProcess = *res.way == hunkle::addWay::oneProcess;
    s_.oneProcess += oneProcess;
    if (ways_ == addWays::rereadingOnly)
      s_.check(!oneProcess, line + ": took the one-process way with no index file to read");
    else if (!k.unit && oneProcessApplies(k, before))
      s_.check(oneProcess, line + ": took the rereading way where one process does");
    if (oneProcess) {
      const auto now = repo_.index();
      if (auto it = now.find(k.file); it != now.end())
        files_.at(k.file).oneProcessBlobs.insert(it->second.oid);
    }
  }

  void stageInCommits(const std::vector<previewItem>& units) {
    const int commits = 1 + r_.below(3);
    std::map<std::string, std::map<long, int>> commitOf;
    for (auto& [file, st] : files_) {
      for (long l : st.model.labels) commitOf[file][l] = r_.below(commits);
      // Pasted code is mostly committed hunk by hunk, so that copies edited
      // alike stay alike until their own add.
      if (blocks_ && r_.chance(60))
        for (const previewItem& h : st.hunks) {
          const int c = r_.below(commits);
          for (long l : hunkLabels(h)) commitOf[file][l] = c;
        }
    }
    std::vector<int> unitCommit;
    for (size_t i = 0; i < units.size(); ++i) unitCommit.push_back(r_.below(commits));
    for (int c = 0; c < commits; ++c) {
      std::vector<call> calls;
      for (auto& [file, st] : files_)
        for (call& k : callsFor(file, st, commitOf[file], c)) calls.push_back(std::move(k));
      for (size_t i = 0; i < units.size(); ++i)
        if (unitCommit[i] == c)
          calls.push_back({units[i].file,
                           {"add", units[i].file, "--anchor", units[i].anchor},
                           {},
                           &units[i],
                           ""});
      // In file order now and then, so that the hunks above an add are
      // staged before it.
      if (!blocks_ || r_.chance(50)) r_.shuffle(calls);
      for (const call& k : calls) {
        perform(k);
        if (!s_.problems.empty()) return;
      }
      // A commit before the run's first add would take the staged work as
      // it is, which leaves the take-back nothing to do and this model's
      // files wrong; the take-back's tests cover that case.
      if (stageFirst_ && !begun_) continue;
      git({"commit", "-q", "--no-verify", "--allow-empty", "-m", "c" + std::to_string(c)});
    }
  }

  // The entry `path` must have once this call is done.
  std::optional<indexEntry> expectedUnit(const previewItem& u, const indexEntry* now) {
    if (!u.newMode.empty()) return indexEntry{u.newMode, now ? now->oid : "", 0};
    const fs::path p = repo_.dir() / u.file;
    if (!fs::exists(fs::symlink_status(p))) return std::nullopt;
    const bool exec = (fs::status(p).permissions() & fs::perms::owner_exec) != fs::perms::none;
    return indexEntry{exec ? "100755" : "100644",
                      trimmed(repo_.gitOk({"hash-object", "--", u.file})), 0};
  }

  void perform(call k) {
    if (!k.unit && r_.chance(10)) refusedVariant(k);
    // The run's first add takes the staged work back before it stages.
    auto before = begun_ ? repo_.index() : startIndex_;
    begun_ = true;
    std::string line = "hunkle";
    for (const auto& a : k.args) line += " '" + a + "'";
    s_.log << line << "\n";
    std::optional<indexEntry> unitWant;
    if (k.unit) {
      const indexEntry* now = before.contains(k.file) ? &before.at(k.file) : nullptr;
      unitWant = expectedUnit(*k.unit, now);
    }
    const bool rereadingOnly = ways_ == addWays::rereadingOnly;
    const inProcessAdd res = addInProcess(repo_, k.args, rereadingOnly);
    s_.check(res.ok(), line + " -> " + res.error);
    checkWay(k, line, res, before);
    auto after = repo_.index();
    std::string want;
    if (k.unit) {
      want = unitWant ? unitWant->mode + " " + unitWant->oid : "<none>";
      if (unitWant)
        before[k.file] = *unitWant;
      else
        before.erase(k.file);
      if (auto it = files_.find(k.file); it != files_.end() && !k.unit->newMode.empty())
        it->second.mode = k.unit->newMode;
    } else {
      fileState& st = files_.at(k.file);
      const std::set<long> stagedBefore = st.staged;
      st.staged.insert(k.labels.begin(), k.labels.end());
      const std::string bytes = render(st.model, st.staged);
      // A mismatch that reading identical lines the other way explains.
      const auto ambiguity = [&](const std::string& got) {
        const std::set<long> request(k.labels.begin(), k.labels.end());
        return explainedByIdenticalLines(st.model, stagedBefore, request, got)
                   ? " [identical lines read another way]"
                   : "";
      };
      const bool removed = st.worktreeAbsent && st.staged.size() == st.model.labels.size();
      auto it = after.find(k.file);
      if (removed) {
        s_.check(it == after.end(),
                 line + ": entry of a fully staged deletion still there" +
                     (it == after.end() ? "" : ambiguity(repo_.blob(it->second.oid))));
        before.erase(k.file);
      } else if (it == after.end()) {
        s_.check(false, line + ": entry missing");
      } else {
        const std::string got = repo_.blob(it->second.oid);
        const std::string disorder = orderProblem(st.model, got);
        s_.check(disorder.empty(), line + ": " + disorder);
        s_.check(got == bytes, line + ": index holds " + visible(got) + ", model " +
                                   visible(bytes) + (got == bytes ? "" : ambiguity(got)));
        s_.check(it->second.mode == st.mode,
                 line + ": mode " + it->second.mode + ", want " + st.mode);
        before[k.file] = it->second;
      }
    }
    if (k.unit)
      s_.check(lsLine(after, k.file) == want,
               line + ": entry " + lsLine(after, k.file) + ", want " + want);
    s_.check(after == before, line + ": other index entries changed");
    s_.check(repo_.snapshot() == worktree_, line + ": working tree changed");
    if (r_.chance(20)) {  // by the installed program, which must say nothing
      const std::string tree = repo_.writeTree();
      const runResult again = repo_.hunkle(k.args);
      s_.check(again.exitCode == 0 && again.out.empty() && again.err.empty() &&
                   repo_.writeTree() == tree,
               line + ": repeating it changed the index");
    }
  }

  // A broken copy of the call (unknown BASE, numbers past the end, another
  // file's hunk, a row under the wrong sign, a name without rows) must be
  // refused with the index untouched.
  void refusedVariant(const call& k) {
    std::vector<std::string> args = k.args;
    const bool nameAlone = args[2] == "--anchor" && !k.misSigned.empty();
    if (nameAlone) args[2] = "--lines";  // the anchor's name given as a selection
    const size_t colon = args[3].find(':');
    const bool named =
        colon <= 6 && args[3][0] != '0' && args[3].find_first_not_of("0123456789") == colon;
    if (args[2] != "--lines") return;  // an anchor may be found without its BASE
    if (nameAlone) {
      // Refused as it is.
    } else if (named && r_.chance(25)) {
      args[3] = args[3].substr(0, colon);
    } else if (!k.misSigned.empty() && r_.chance(35)) {
      args[3] = k.misSigned;
    } else if (named && r_.chance(50)) {
      args[1] = args[1] == "a.txt" ? "dir/b.txt" : "a.txt";
    } else if (!named && colon != std::string::npos && r_.chance(50)) {
      args[3] = "0123456789ab" + args[3].substr(colon);
    } else {
      args[3] = args[3].substr(0, colon == std::string::npos ? 0 : colon + 1) +
                (named ? "100000" : "+100000");
    }
    const auto before = repo_.index();
    std::string line = "hunkle";
    for (const auto& a : args) line += " '" + a + "'";
    s_.log << line << "  # must be refused\n";
    const runResult res = repo_.hunkle(args);
    s_.check(res.exitCode == 1 && repo_.index() == before,
             line + " -> exit " + std::to_string(res.exitCode) + " (want 1, index unchanged)");
  }

  void finalChecks() {
    if (!s_.problems.empty()) return;
    // By content, as `git diff` compares: under core.autocrlf a line ending
    // that cleans to the same blob still changes the file's size, and git's
    // stat check (diff-files, status) then calls the entry modified although
    // `git add` would change nothing.
    const runResult diff = repo_.git({"diff", "--no-ext-diff", "--name-status"});
    s_.check(diff.exitCode == 0 && diff.out.empty(),
             "index differs from the worktree at the end:\n" + diff.out);
    const runResult staged = repo_.git({"diff", "--no-ext-diff", "--cached", "--name-status"});
    s_.check(staged.exitCode == 0 && staged.out.empty(),
             "something is left staged at the end:\n" + staged.out);
  }

  // Gives `copy` the index the run's first add leaves before its own change.
  void takeBackIn(const testRepo& copy) {
    std::string info;
    const auto now = copy.index();
    for (const auto& [path, e] : now)
      if (!startIndex_.contains(path))
        info += "0 " + std::string(e.oid.size(), '0') + "\t" + path + '\0';
    for (const auto& [path, e] : startIndex_)
      if (!now.contains(path) || !(now.at(path) == e))
        info += e.mode + " " + e.oid + "\t" + path + '\0';
    if (!info.empty()) copy.gitOk({"update-index", "-z", "--index-info"}, info);
  }

  // Whole hunks of plain modified files staged by `git add -p` on one copy
  // and by hunkle on another must give the same tree.
  void compareWithAddPatch() {
    std::vector<std::string> files;
    std::vector<const previewItem*> hunks;
    for (auto& [file, st] : files_) {
      if (st.worktreeAbsent || !st.hunks.front().diff.starts_with("@@")) continue;
      if (repo_.index().at(file).mode != "100644" ||
          (fs::status(repo_.dir() / file).permissions() & fs::perms::owner_exec) != fs::perms::none)
        continue;
      files.push_back(file);
      for (const auto& h : st.hunks) hunks.push_back(&h);
    }
    if (files.empty()) return;
    testing::scopedTempDir a, b;
    testing::shell(repo_.dir(),
                   "cp -a . '" + a.path().string() + "' && cp -a . '" + b.path().string() + "'");
    testRepo byGit(a.path()), byHunkle(b.path());
    for (const auto& [k, v] : repo_.env()) byHunkle.setEnv(k, v);
    byGit.setEnv("GIT_CONFIG_GLOBAL", "/dev/null");
    std::string answers;
    bool anyTaken = false;
    for (const previewItem* h : hunks) {
      const bool take = r_.chance(50);
      answers += take ? "y\n" : "n\n";
      if (take) addLines(byHunkle, h->file, h->lines);
      anyTaken |= take;
    }
    // git add -p starts from the index as hunkle's first add leaves it.
    takeBackIn(byGit);
    if (!anyTaken) takeBackIn(byHunkle);
    std::vector<std::string> args{"add", "-p", "--"};
    args.insert(args.end(), files.begin(), files.end());
    byGit.git(args, answers);
    s_.log << "# git add -p answers: " << visible(answers) << "\n";
    s_.check(byGit.writeTree() == byHunkle.writeTree(),
             "whole hunks staged by hunkle differ from git add -p");
  }

  randomSource r_;
  scenario& s_;
  bool unique_;
  bool blocks_;
  bool stageFirst_;
  // Whether the run's first add ran, and the index it leaves before its own
  // change.
  bool begun_ = false;
  std::map<std::string, indexEntry> startIndex_;
  addWays ways_;
  std::vector<std::string> pool_;
  unsigned long serial_ = 0;
  testRepo repo_;
  testing::scopedTempDir config_;
  int variant_ = 0;
  worktreeSnapshot worktree_;
  std::map<std::string, fileState> files_;
  std::map<std::string, pastedFile> pasted_;  // the block of each file of pasted code
};

std::vector<unsigned long> seeds(unsigned long defaults) {
  if (const char* one = std::getenv("HUNKLE_SEED")) return {std::stoul(one)};
  std::vector<unsigned long> list;
  if (const char* many = std::getenv("HUNKLE_SEEDS")) {
    std::string text = many;
    if (text.find(',') == std::string::npos) {
      for (unsigned long s = 1; s <= std::stoul(text); ++s) list.push_back(s);
    } else {
      std::stringstream in(text);
      for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) list.push_back(std::stoul(item));
    }
    return list;
  }
  for (unsigned long s = 1; s <= defaults; ++s) list.push_back(s);
  return list;
}

// Runs every seed; prints the failing ones with their steps and a
// reproduction command, and a summary line.
void runSeeds(fileLines lines, const char* testName, addWays ways, bool stageFirst = false,
              unsigned long defaultSeeds = 24) {
  int passed = 0, failed = 0, identical = 0, adds = 0, oneProcess = 0;
  const ::testing::TestResult& results =
      *::testing::UnitTest::GetInstance()->current_test_info()->result();
  for (unsigned long seed : seeds(defaultSeeds)) {
    scenario s;
    const int partsBefore = results.total_part_count();
    propertyRun(seed, lines, s, stageFirst, ways).run();
    adds += s.adds;
    oneProcess += s.oneProcess;
    if (s.problems.empty() && results.total_part_count() == partsBefore) {
      ++passed;
      continue;
    }
    ++failed;
    std::string problems;
    for (const auto& p : s.problems) problems += "  " + p + "\n";
    if (problems.find("[identical lines") != std::string::npos) ++identical;
    ADD_FAILURE() << "seed " << seed << " failed:\n"
                  << problems << "reproduce: HUNKLE_SEED=" << seed << " "
                  << ::testing::internal::GetArgvs().front() << " --gtest_filter=HunkleProperty."
                  << testName << "\nsteps:\n"
                  << s.log.str();
  }
  std::cout << passed << " passed, " << failed << " failed; " << oneProcess << " of " << adds
            << " adds in one process\n";
  if (identical > 0)
    std::cout << identical << " of the failed seeds read identical lines another way\n";
  // Pasted code is staged mostly by short names, so on the fixed seeds a
  // good part of its adds takes one process; far fewer would leave the
  // hunks' places untested.
  const bool fixedSeeds =
      std::getenv("HUNKLE_SEED") == nullptr && std::getenv("HUNKLE_SEEDS") == nullptr;
  if (lines == fileLines::blocks && ways == addWays::oneProcessWherePossible && fixedSeeds) {
    EXPECT_GE(4 * oneProcess, adds) << "fewer than a quarter of the adds took one process";
  }
}

constexpr addWays oneProcess = addWays::oneProcessWherePossible;
constexpr addWays rereading = addWays::rereadingOnly;

// Every line distinct: each staged text has one reading only.
TEST(HunkleProperty, DistinctLines) {
  runSeeds(fileLines::distinct, "DistinctLines", oneProcess);
}

TEST(HunkleProperty, DistinctLinesRereading) {
  runSeeds(fileLines::distinct, "DistinctLinesRereading", rereading);
}

// A small alphabet, so that files are full of identical lines.
TEST(HunkleProperty, RepeatedLines) {
  runSeeds(fileLines::repeated, "RepeatedLines", oneProcess);
}

TEST(HunkleProperty, RepeatedLinesRereading) {
  runSeeds(fileLines::repeated, "RepeatedLinesRereading", rereading);
}

// Pasted code: hunks of the same rows at several places of a file, told
// apart only by where they stand, so an add of one process must find its
// hunk's place by the lines the hunks above it moved.
TEST(HunkleProperty, RepeatedBlocks) {
  runSeeds(fileLines::blocks, "RepeatedBlocks", oneProcess);
}

TEST(HunkleProperty, RepeatedBlocksRereading) {
  runSeeds(fileLines::blocks, "RepeatedBlocksRereading", rereading);
}

// Some or all of the changes staged before the preview; fewer seeds by
// default, as the staging adds nothing to the paths of `add` itself.
TEST(HunkleProperty, StagedFirst) {
  runSeeds(fileLines::repeated, "StagedFirst", oneProcess, true, 12);
}

TEST(HunkleProperty, StagedFirstRereading) {
  runSeeds(fileLines::repeated, "StagedFirstRereading", rereading, true, 12);
}

}  // namespace
}  // namespace carve::hunkletest
