// The selection rule: the index text a selection of changed lines gives, and
// a staged text read back into its selection (selection.h).

#include "hunkle/staging/selection.h"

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

using cost = std::int64_t;
constexpr cost unreachable = std::numeric_limits<cost>::max() / 4;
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
// Blocks whose search would take more table cells than this are only
// matched against "nothing staged" and "everything staged".
constexpr std::uint64_t searchCells = 100'000'000;
// All searches of one reading together stop past this many cells, so that
// text with many equal lines cannot make one call run for minutes.
constexpr std::uint64_t totalCells = 1'000'000'000;

// One line of a change block, in the order the block is staged: old line k,
// then new line k, for k = 0, 1, ...
struct blockItem {
  bool added;
  size_t line;  // within the block's old or new lines
};

std::vector<blockItem> stagingOrder(const changeBlock& b) {
  std::vector<blockItem> items;
  items.reserve(b.oldCount + b.newCount);
  for (size_t k = 0; k < std::max(b.oldCount, b.newCount); ++k) {
    if (k < b.oldCount) items.push_back({false, k});
    if (k < b.newCount) items.push_back({true, k});
  }
  return items;
}

class recoverer {
 public:
  recoverer(const fileDiff& d, std::string_view current, const selection& wanted, weights w)
      : d_(d), wanted_(wanted), w_(w), current_(splitLines(current)) {
    for (auto l : d_.oldLines) oldIds_.push_back(ids(l));
    for (auto l : d_.newLines) newIds_.push_back(ids(l));
    for (auto l : current_) currentIds_.push_back(intern(l));
  }

  // The cheapest reading and its cost; fails when there is none.
  result<std::pair<selection, cost>> run();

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
  // The least cost at which the current lines [segStart, segEnd) read as
  // block `b` staged in part (`unreachable` when they cannot); with `out`,
  // the staged lines of that reading are marked there.
  cost decode(const changeBlock& b, size_t segStart, size_t segEnd, selection* out);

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

// One block read against one segment of the current text. The staged text
// of a block is its lines in staging order with some left out (deleted old
// lines, unselected new ones), so the segment must be a subsequence of that
// order: a table over (lines of the order passed, lines left out so far).
struct recoverer::blockSearch {
  const recoverer& owner;
  const changeBlock& block;
  size_t segStart, span;  // the segment: current lines [segStart, segStart + span)
  std::vector<blockItem> items;

  lineIds idOf(blockItem it) const {
    return it.added ? owner.newIds_[block.newStart + it.line]
                    : owner.oldIds_[block.oldStart + it.line];
  }
  bool wanted(blockItem it) const {
    return it.added ? owner.wanted_.newLines[block.newStart + it.line]
                    : owner.wanted_.oldLines[block.oldStart + it.line];
  }
  int staged(bool w) const { return w ? owner.w_.wantedStaged : owner.w_.otherStaged; }
  int unstaged(bool w) const { return w ? owner.w_.wantedUnstaged : 0; }
  // An old line not deleted or a selected new line stands in the staged text.
  int shownCost(blockItem it) const { return it.added ? staged(wanted(it)) : unstaged(wanted(it)); }
  int hiddenCost(blockItem it) const {
    return it.added ? unstaged(wanted(it)) : staged(wanted(it));
  }
  bool fitsAt(blockItem it, size_t j) const { return owner.fits(idOf(it), segStart + j); }

  // The cost of showing the lines of one side only (old: nothing staged;
  // new: everything staged), or `unreachable` when the segment is not that.
  cost oneSide(bool added) const {
    if (span != (added ? block.newCount : block.oldCount)) return unreachable;
    cost c = 0;
    size_t j = 0;
    for (blockItem it : items) {
      if (it.added != added) {
        c += hiddenCost(it);
      } else {
        if (!fitsAt(it, j++)) return unreachable;
        c += shownCost(it);
      }
    }
    return c;
  }
  // Marks a line as staged: a deleted old line or a selected new one.
  void markStaged(blockItem it, selection& out) const {
    if (it.added)
      out.newLines[block.newStart + it.line] = true;
    else
      out.oldLines[block.oldStart + it.line] = true;
  }
  cost search(selection* out) const;
};

cost recoverer::blockSearch::search(selection* out) const {
  const size_t total = items.size(), hidden = total - span, width = hidden + 1;
  std::vector<cost> now(width, unreachable), next(width);
  // shownAt[t * width + h]: whether the cheapest way to pass t + 1 lines of
  // the order with h of them left out shows line t.
  std::vector<bool> shownAt(total * width);
  now[0] = 0;
  for (size_t t = 0; t < total; ++t) {
    std::fill(next.begin(), next.end(), unreachable);
    const blockItem it = items[t];
    for (size_t h = t > span ? t - span : 0; h <= std::min(t, hidden); ++h) {
      if (now[h] >= unreachable) continue;
      if (h < hidden && now[h] + hiddenCost(it) < next[h + 1]) {
        next[h + 1] = now[h] + hiddenCost(it);
        shownAt[t * width + h + 1] = false;
      }
      if (t - h < span && fitsAt(it, t - h) && now[h] + shownCost(it) < next[h]) {
        next[h] = now[h] + shownCost(it);
        shownAt[t * width + h] = true;
      }
    }
    now.swap(next);
  }
  const cost best = now[hidden];
  if (out == nullptr || best >= unreachable) return best;
  for (size_t t = total, h = hidden; t-- > 0;) {
    const blockItem it = items[t];
    const bool shown = shownAt[t * width + h];
    if (shown == it.added) markStaged(it, *out);
    if (!shown) --h;
  }
  return best;
}

cost recoverer::decode(const changeBlock& b, size_t segStart, size_t segEnd, selection* out) {
  const blockSearch search{*this, b, segStart, segEnd - segStart, stagingOrder(b)};
  if (search.span > search.items.size()) return unreachable;
  const cost none = search.oneSide(false);  // nothing of the block staged
  if (none == 0) return none;
  const std::uint64_t cells =
      std::uint64_t{search.items.size() + 1} * (search.items.size() - search.span + 1);
  // Marking reads a block again that was read before: only the first read
  // counts against the budget of all searches.
  if (out == nullptr) work_ += cells;
  if (cells > searchCells || (out == nullptr && work_ > totalCells)) {
    // Too large to search: only "nothing staged" and "everything staged".
    const cost full = search.oneSide(true);
    if (full < none) {
      if (out != nullptr)
        for (blockItem it : search.items) search.markStaged(it, *out);
      return full;
    }
    return none;
  }
  return search.search(out);
}

result<std::pair<selection, cost>> recoverer::run() {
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
    cost total;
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
        const cost dec = decode(b, segStart, segEnd, nullptr);
        if (dec >= unreachable) continue;
        size_t next = segEnd + (ce - cs);
        auto it = reach[i + 1].find(next);
        if (it == reach[i + 1].end() || sofar.total + dec < it->second.total)
          reach[i + 1][next] = {sofar.total + dec, segStart, segEnd};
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
  return std::pair{std::move(s), end->second.total};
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
    // Old line k unless deleted, then new line k if selected: a selected new line
    // takes its partner's place or follows it.
    for (size_t k = 0; k < std::max(b.oldCount, b.newCount); ++k) {
      if (k < b.oldCount && !s.oldLines[b.oldStart + k]) out.push_back(d.oldLines[b.oldStart + k]);
      if (k < b.newCount && s.newLines[b.newStart + k]) out.push_back(d.newLines[b.newStart + k]);
    }
    old = b.oldStart + b.oldCount;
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
