#include "hunkle/selection.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>

namespace carve::hunkle {
namespace {

using std::size_t;

// Appends the lines, giving "\n" to every line but the last that lacks it.
std::string joinLines(const std::vector<std::string_view>& lines) {
  std::string out;
  size_t total = 0;
  for (auto l : lines) total += l.size() + 1;
  out.reserve(total);
  for (size_t i = 0; i < lines.size(); ++i) {
    out.append(lines[i]);
    if (i + 1 < lines.size() && !lines[i].ends_with('\n')) out += '\n';
  }
  return out;
}

constexpr int unreachable = std::numeric_limits<int>::max() / 4;
// How much a reading of the staged text costs, line by line. Two readings
// are tried: first one in which every wanted line is staged already (then
// the request is a repetition and changes nothing); failing that, the one
// that counts the fewest wanted lines as staged, then the fewest others: a
// request is taken to name lines not yet staged.
struct weights {
  int wantedStaged, otherStaged, wantedUnstaged;
};
constexpr weights repetition{0, 0, 1};
constexpr weights fresh{4096, 1, 0};
// Blocks whose search would take more steps or table cells than these are
// only matched against "nothing staged" and "everything staged".
constexpr std::uint64_t searchSteps = 100'000'000;
constexpr std::uint64_t searchCells = 10'000'000;
// All searches of one reading together stop past this many steps, so that
// text with many equal lines cannot make one call run for minutes.
constexpr std::uint64_t totalSteps = 1'000'000'000;

// One way a block's staged text decodes: the last deleted old line (or -1),
// how many kept old lines stand before it, and how many new lines form the
// selected prefix.
struct decoding {
  int cost = unreachable;
  long lastDeleted = -1;
  size_t keptBefore = 0, prefix = 0;
};

class recoverer {
 public:
  recoverer(const fileDiff& d, std::string_view current, const selection& wanted, weights w)
      : d_(d), wanted_(wanted), w_(w), current_(splitLines(current)) {
    for (auto l : d_.oldLines) oldIds_.push_back(ids(l));
    for (auto l : d_.newLines) newIds_.push_back(ids(l));
    for (auto l : current_) currentIds_.push_back(intern(l));
  }

  // The cheapest reading and its cost; fails when there is none.
  result<std::pair<selection, int>> run();

 private:
  struct lineIds {
    int exact, canonical;  // canonical: the line as it reads with a newline
  };

  int intern(std::string_view s) {
    auto [it, added] = table_.try_emplace(s, static_cast<int>(table_.size()));
    return it->second;
  }
  lineIds ids(std::string_view line) {
    int exact = intern(line);
    if (line.ends_with('\n')) return {exact, exact};
    canonicalStore_.push_back(std::string(line) + "\n");
    return {exact, intern(canonicalStore_.back())};
  }
  // Whether a source line can stand at position j of the current text: the
  // last line of the text as it is, any other line with its newline.
  bool fits(lineIds src, size_t j) const {
    return j + 1 == current_.size() ? src.exact == currentIds_[j] : src.canonical == currentIds_[j];
  }
  // Whether the common old lines [from, to) stand at position j.
  bool commonFits(size_t from, size_t to, size_t j) const {
    if (j + (to - from) > current_.size()) return false;
    for (size_t i = from; i < to; ++i)
      if (!fits(oldIds_[i], j + i - from)) return false;
    return true;
  }

  struct blockSearch;
  // How the current lines [segStart, segEnd) read as block `b` staged in
  // part, at the least cost; with `out`, the reading's lines are marked there.
  decoding decode(const changeBlock& b, size_t segStart, size_t segEnd, selection* out);

  const fileDiff& d_;
  const selection& wanted_;
  weights w_;
  std::uint64_t work_ = 0;
  std::vector<std::string_view> current_;
  std::deque<std::string> canonicalStore_;  // stable: table_ holds views into it
  std::unordered_map<std::string_view, int> table_;
  std::vector<lineIds> oldIds_, newIds_;
  std::vector<int> currentIds_;
};

// The line ids and costs of one block read against one segment of the
// current text, and the tables of its search.
struct recoverer::blockSearch {
  const recoverer& owner;
  const changeBlock& block;
  size_t segStart, span;  // the segment: current lines [segStart, segStart + span)
  size_t oldCount, newCount, width;
  // keptOld[i * width + j]: cheapest way for segment lines [0, j) to be the
  // kept old lines of the block's old lines [0, i).
  // takenNew[i * width + j]: cheapest way for segment lines [j, span) to be
  // selected new lines among the block's new lines [i, newCount).
  std::vector<int> keptOld, takenNew;
  // leadingNew[r]: how many of the first new lines stand at segment line r
  // on; trailingOld[e]: how many of the last old lines end at segment line e.
  std::vector<size_t> leadingNew, trailingOld;
  // Cost of selecting new lines [0, i); cost of keeping old lines [i, oldCount).
  std::vector<int> prefixTaken, suffixKept;

  lineIds oldLine(size_t i) const { return owner.oldIds_[block.oldStart + i]; }
  lineIds newLine(size_t i) const { return owner.newIds_[block.newStart + i]; }
  bool fitsAt(lineIds line, size_t j) const { return owner.fits(line, segStart + j); }
  int staged(bool wanted) const { return wanted ? owner.w_.wantedStaged : owner.w_.otherStaged; }
  int unstaged(bool wanted) const { return wanted ? owner.w_.wantedUnstaged : 0; }
  int deleteCost(size_t i) const { return staged(owner.wanted_.oldLines[block.oldStart + i]); }
  int keepCost(size_t i) const { return unstaged(owner.wanted_.oldLines[block.oldStart + i]); }
  int takeCost(size_t i) const { return staged(owner.wanted_.newLines[block.newStart + i]); }
  int skipCost(size_t i) const { return unstaged(owner.wanted_.newLines[block.newStart + i]); }

  // Whether the segment is exactly `count` lines of `line(0..count)`.
  template <class lineOf>
  bool segmentIs(size_t count, lineOf line) const {
    if (count != span) return false;
    for (size_t j = 0; j < span; ++j)
      if (!fitsAt(line(j), j)) return false;
    return true;
  }
  bool segmentIsOld() const {
    return segmentIs(oldCount, [&](size_t i) { return oldLine(i); });
  }
  bool segmentIsNew() const {
    return segmentIs(newCount, [&](size_t i) { return newLine(i); });
  }

  void buildTables();
  decoding search() const;
  void mark(const decoding& best, selection& out) const;
};

void recoverer::blockSearch::buildTables() {
  keptOld.assign((oldCount + 1) * width, unreachable);
  takenNew.assign((newCount + 1) * width, unreachable);
  keptOld[0] = 0;
  for (size_t i = 1; i <= oldCount; ++i)
    for (size_t j = 0; j <= span; ++j) {
      int best = keptOld[(i - 1) * width + j] + deleteCost(i - 1);
      if (j > 0 && fitsAt(oldLine(i - 1), j - 1))
        best = std::min(best, keptOld[(i - 1) * width + j - 1] + keepCost(i - 1));
      keptOld[i * width + j] = std::min(best, unreachable);
    }
  takenNew[newCount * width + span] = 0;
  for (size_t i = newCount; i-- > 0;)
    for (size_t j = 0; j <= span; ++j) {
      int best = takenNew[(i + 1) * width + j] + skipCost(i);
      if (j < span && fitsAt(newLine(i), j))
        best = std::min(best, takenNew[(i + 1) * width + j + 1] + takeCost(i));
      takenNew[i * width + j] = std::min(best, unreachable);
    }
  leadingNew.assign(span + 1, 0);
  trailingOld.assign(span + 1, 0);
  for (size_t r = 0; r <= span; ++r)
    while (leadingNew[r] < newCount && r + leadingNew[r] < span &&
           fitsAt(newLine(leadingNew[r]), r + leadingNew[r]))
      ++leadingNew[r];
  for (size_t e = 0; e <= span; ++e)
    while (trailingOld[e] < oldCount && trailingOld[e] < e &&
           fitsAt(oldLine(oldCount - 1 - trailingOld[e]), e - 1 - trailingOld[e]))
      ++trailingOld[e];
  prefixTaken.assign(newCount + 1, 0);
  suffixKept.assign(oldCount + 1, 0);
  for (size_t i = 0; i < newCount; ++i) prefixTaken[i + 1] = prefixTaken[i] + takeCost(i);
  for (size_t i = oldCount; i-- > 0;) suffixKept[i] = suffixKept[i + 1] + keepCost(i);
}

// The cheapest R1 · A_pre · R2 · A_post reading of the segment: every choice
// of the last deleted line, of how many kept old lines stand before it, and
// of how long the selected prefix of new lines is.
decoding recoverer::blockSearch::search() const {
  decoding best;
  for (long last = -1; last < static_cast<long>(oldCount); ++last) {
    const size_t lastDeleted = static_cast<size_t>(last);
    const size_t oldAfter = last < 0 ? oldCount : oldCount - lastDeleted - 1;
    const size_t maxKept = last < 0 ? 0 : std::min(lastDeleted, span);
    for (size_t kept = 0; kept <= maxKept; ++kept) {
      int before = suffixKept[0];
      if (last >= 0) {
        before = keptOld[lastDeleted * width + kept];
        if (before >= unreachable) continue;
        before += deleteCost(lastDeleted) + suffixKept[lastDeleted + 1];
      }
      for (size_t prefix = 0; prefix <= std::min(newCount, leadingNew[kept]); ++prefix) {
        const size_t end = kept + prefix + oldAfter;
        if (end > span) break;
        if (trailingOld[end] < oldAfter) continue;
        const int after = prefix == newCount
                              ? (end == span ? 0 : unreachable)
                              : takenNew[(prefix + 1) * width + end] + skipCost(prefix);
        if (after >= unreachable) continue;
        const int cost = before + prefixTaken[prefix] + after;
        if (cost < best.cost) best = {cost, last, kept, prefix};
      }
    }
  }
  return best;
}

// Marks the lines of the chosen reading, walking the tables back.
void recoverer::blockSearch::mark(const decoding& best, selection& out) const {
  if (best.lastDeleted >= 0) {
    size_t i = static_cast<size_t>(best.lastDeleted), j = best.keptBefore;
    out.oldLines[block.oldStart + i] = true;
    while (i > 0) {
      if (j > 0 && fitsAt(oldLine(i - 1), j - 1) &&
          keptOld[(i - 1) * width + j - 1] + keepCost(i - 1) == keptOld[i * width + j]) {
        --j;
      } else {
        out.oldLines[block.oldStart + i - 1] = true;
      }
      --i;
    }
  }
  for (size_t i = 0; i < best.prefix; ++i) out.newLines[block.newStart + i] = true;
  if (best.prefix >= newCount) return;
  const size_t oldAfter =
      best.lastDeleted < 0 ? oldCount : oldCount - static_cast<size_t>(best.lastDeleted) - 1;
  size_t j = best.keptBefore + best.prefix + oldAfter;
  for (size_t i = best.prefix + 1; i < newCount; ++i)
    if (j < span && fitsAt(newLine(i), j) &&
        takenNew[(i + 1) * width + j + 1] + takeCost(i) == takenNew[i * width + j]) {
      out.newLines[block.newStart + i] = true;
      ++j;
    }
}

decoding recoverer::decode(const changeBlock& b, size_t segStart, size_t segEnd, selection* out) {
  blockSearch search{*this,
                     b,
                     segStart,
                     segEnd - segStart,
                     b.oldCount,
                     b.newCount,
                     segEnd - segStart + 1,
                     {},
                     {},
                     {},
                     {},
                     {},
                     {}};
  decoding none{0, -1, 0, 0};  // nothing of the block staged
  for (size_t i = 0; i < b.oldCount; ++i) none.cost += search.keepCost(i);
  for (size_t i = 0; i < b.newCount; ++i) none.cost += search.skipCost(i);
  const bool noneFits = search.segmentIsOld();
  if (noneFits && none.cost == 0) return none;
  const std::uint64_t steps = std::uint64_t{b.oldCount + 1} * (b.newCount + 1) * (search.span + 1);
  const std::uint64_t cells = std::uint64_t{b.oldCount + b.newCount + 2} * (search.span + 1);
  work_ += steps;
  if (steps > searchSteps || cells > searchCells || work_ > totalSteps) {
    // Too large to search: only "nothing staged" and "everything staged".
    decoding full{0, b.oldCount == 0 ? -1 : static_cast<long>(b.oldCount) - 1, 0, b.newCount};
    for (size_t i = 0; i < b.oldCount; ++i) full.cost += search.deleteCost(i);
    for (size_t i = 0; i < b.newCount; ++i) full.cost += search.takeCost(i);
    if (search.segmentIsNew() && (!noneFits || full.cost < none.cost)) {
      if (out != nullptr) {
        for (size_t i = 0; i < b.oldCount; ++i) out->oldLines[b.oldStart + i] = true;
        for (size_t i = 0; i < b.newCount; ++i) out->newLines[b.newStart + i] = true;
      }
      return full;
    }
    return noneFits ? none : decoding{};
  }
  search.buildTables();
  const decoding best = search.search();
  if (out != nullptr && best.cost < unreachable) search.mark(best, *out);
  return best;
}

result<std::pair<selection, int>> recoverer::run() {
  const auto& blocks = d_.blocks;
  const size_t total = current_.size();
  auto commonStart = [&](size_t i) {
    return i == 0 ? size_t{0} : blocks[i - 1].oldStart + blocks[i - 1].oldCount;
  };
  auto commonEnd = [&](size_t i) {
    return i == blocks.size() ? d_.oldLines.size() : blocks[i].oldStart;
  };
  auto mismatch = [] { return fail("the staged text does not fit the diff"); };

  if (!commonFits(0, commonEnd(0), 0)) return mismatch();
  // reach[i]: where block i may start in the current text, with the cost so
  // far and where it came from.
  struct step {
    int cost;
    size_t from, segmentEnd;
  };
  std::vector<std::map<size_t, step>> reach(blocks.size() + 1);
  reach[0][commonEnd(0)] = {0, 0, 0};
  for (size_t i = 0; i < blocks.size(); ++i) {
    const changeBlock& b = blocks[i];
    const size_t cs = commonStart(i + 1), ce = commonEnd(i + 1);
    for (const auto& [segStart, sofar] : reach[i]) {
      const size_t maxEnd = std::min(total, segStart + b.oldCount + b.newCount);
      for (size_t segEnd = segStart; segEnd <= maxEnd; ++segEnd) {
        if (i + 1 == blocks.size() ? segEnd + (ce - cs) != total : false) continue;
        if (!commonFits(cs, ce, segEnd)) continue;
        decoding dec = decode(b, segStart, segEnd, nullptr);
        if (dec.cost >= unreachable) continue;
        size_t next = segEnd + (ce - cs);
        auto it = reach[i + 1].find(next);
        if (it == reach[i + 1].end() || sofar.cost + dec.cost < it->second.cost)
          reach[i + 1][next] = {sofar.cost + dec.cost, segStart, segEnd};
      }
    }
  }
  auto end = reach[blocks.size()].find(total);
  if (end == reach[blocks.size()].end()) return mismatch();

  selection s = emptySelection(d_);
  size_t pos = total;
  for (size_t i = blocks.size(); i-- > 0;) {
    const step& st = reach[i + 1].at(pos);
    decode(blocks[i], st.from, st.segmentEnd, &s);
    pos = st.from;
  }
  return std::pair{std::move(s), end->second.cost};
}

}  // namespace

selection hunkRowsSelection(const fileDiff& d, const diffHunk& h,
                            const std::function<bool(std::size_t)>& picked) {
  selection s = emptySelection(d);
  std::size_t old = h.oldCount == 0 ? h.oldStart : h.oldStart - 1;
  std::size_t now = h.newCount == 0 ? h.newStart : h.newStart - 1;
  std::size_t changed = 0;
  for (const diffRow& r : h.rows) {
    const bool take = r.tag != ' ' && picked(++changed);
    if (r.tag != '+') {
      if (take) s.oldLines[old] = true;
      ++old;
    }
    if (r.tag != '-') {
      if (take) s.newLines[now] = true;
      ++now;
    }
  }
  return s;
}

selection emptySelection(const fileDiff& d) {
  return {std::vector<bool>(d.oldLines.size()), std::vector<bool>(d.newLines.size())};
}

selection fullSelection(const fileDiff& d) {
  selection s = emptySelection(d);
  for (const changeBlock& b : d.blocks) {
    for (size_t i = 0; i < b.oldCount; ++i) s.oldLines[b.oldStart + i] = true;
    for (size_t i = 0; i < b.newCount; ++i) s.newLines[b.newStart + i] = true;
  }
  return s;
}

selection unite(const selection& a, const selection& b) {
  selection s = a;
  for (size_t i = 0; i < s.oldLines.size(); ++i) s.oldLines[i] = a.oldLines[i] || b.oldLines[i];
  for (size_t i = 0; i < s.newLines.size(); ++i) s.newLines[i] = a.newLines[i] || b.newLines[i];
  return s;
}

bool contains(const selection& outer, const selection& inner) {
  for (size_t i = 0; i < inner.oldLines.size(); ++i)
    if (inner.oldLines[i] && !outer.oldLines[i]) return false;
  for (size_t i = 0; i < inner.newLines.size(); ++i)
    if (inner.newLines[i] && !outer.newLines[i]) return false;
  return true;
}

std::string render(const fileDiff& d, const selection& s) {
  std::vector<std::string_view> out;
  out.reserve(d.oldLines.size() + d.newLines.size());
  size_t old = 0;
  for (const changeBlock& b : d.blocks) {
    for (; old < b.oldStart; ++old) out.push_back(d.oldLines[old]);
    const size_t oEnd = b.oldStart + b.oldCount, nEnd = b.newStart + b.newCount;
    size_t lastDeleted = oEnd;  // none
    for (size_t i = b.oldStart; i < oEnd; ++i)
      if (s.oldLines[i]) lastDeleted = i;
    size_t firstUnselected = b.newStart;
    while (firstUnselected < nEnd && s.newLines[firstUnselected]) ++firstUnselected;
    if (lastDeleted != oEnd)
      for (size_t i = b.oldStart; i < lastDeleted; ++i)
        if (!s.oldLines[i]) out.push_back(d.oldLines[i]);
    for (size_t i = b.newStart; i < firstUnselected; ++i) out.push_back(d.newLines[i]);
    for (size_t i = lastDeleted == oEnd ? b.oldStart : lastDeleted + 1; i < oEnd; ++i)
      out.push_back(d.oldLines[i]);
    for (size_t i = firstUnselected; i < nEnd; ++i)
      if (s.newLines[i]) out.push_back(d.newLines[i]);
    old = oEnd;
  }
  for (; old < d.oldLines.size(); ++old) out.push_back(d.oldLines[old]);
  return joinLines(out);
}

result<selection> recoverSelection(const fileDiff& d, std::string_view current,
                                   const selection& wanted) {
  recoverer again(d, current, wanted, repetition);
  auto s = again.run();
  if (!s) return std::unexpected(s.error());
  if (s->second != 0) {
    recoverer anew(d, current, wanted, fresh);
    s = anew.run();
    if (!s) return std::unexpected(s.error());
  }
  if (render(d, s->first) != current) return fail("the staged text does not fit the diff");
  return std::move(s->first);
}

}  // namespace carve::hunkle
