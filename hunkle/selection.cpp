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
// the kept old lines before it (r of them), and the selected prefix of new
// lines (a of them).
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

  decoding decode(const changeBlock& b, size_t p, size_t q, selection* out);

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

decoding recoverer::decode(const changeBlock& b, size_t p, size_t q, selection* out) {
  const size_t m = b.oldCount, k = b.newCount, L = q - p;
  auto o = [&](size_t i) { return oldIds_[b.oldStart + i]; };
  auto n = [&](size_t i) { return newIds_[b.newStart + i]; };
  auto staged = [&](bool wanted) { return wanted ? w_.wantedStaged : w_.otherStaged; };
  auto unstaged = [&](bool wanted) { return wanted ? w_.wantedUnstaged : 0; };
  auto delSel = [&](size_t i) { return staged(wanted_.oldLines[b.oldStart + i]); };
  auto delKeep = [&](size_t i) { return unstaged(wanted_.oldLines[b.oldStart + i]); };
  auto addSel = [&](size_t i) { return staged(wanted_.newLines[b.newStart + i]); };
  auto addSkip = [&](size_t i) { return unstaged(wanted_.newLines[b.newStart + i]); };

  auto all = [&](size_t count, auto line) {
    if (count != L) return false;
    for (size_t j = 0; j < L; ++j)
      if (!fits(line(j), p + j)) return false;
    return true;
  };
  auto markAll = [&] {
    if (out == nullptr) return;
    for (size_t i = 0; i < m; ++i) out->oldLines[b.oldStart + i] = true;
    for (size_t i = 0; i < k; ++i) out->newLines[b.newStart + i] = true;
  };
  decoding none{0, -1, 0, 0};  // nothing of the block staged
  for (size_t i = 0; i < m; ++i) none.cost += delKeep(i);
  for (size_t i = 0; i < k; ++i) none.cost += addSkip(i);
  const bool noneFits = all(m, o);
  if (noneFits && none.cost == 0) return none;
  const std::uint64_t steps = std::uint64_t{m + 1} * (k + 1) * (L + 1);
  const std::uint64_t cells = std::uint64_t{m + k + 2} * (L + 1);
  work_ += steps;
  if (steps > searchSteps || cells > searchCells || work_ > totalSteps) {
    decoding full{0, m == 0 ? -1 : static_cast<long>(m) - 1, 0, k};
    for (size_t i = 0; i < m; ++i) full.cost += delSel(i);
    for (size_t i = 0; i < k; ++i) full.cost += addSel(i);
    const bool fullFits = all(k, n);
    if (fullFits && (!noneFits || full.cost < none.cost)) {
      markAll();
      return full;
    }
    return noneFits ? none : decoding{};
  }

  // F[i][j]: cheapest way for X[0..j) to be the kept old lines of O[0..i).
  const size_t W = L + 1;
  std::vector<int> F((m + 1) * W, unreachable), G((k + 1) * W, unreachable);
  F[0] = 0;
  for (size_t i = 1; i <= m; ++i)
    for (size_t j = 0; j <= L; ++j) {
      int best = F[(i - 1) * W + j] + delSel(i - 1);
      if (j > 0 && fits(o(i - 1), p + j - 1))
        best = std::min(best, F[(i - 1) * W + j - 1] + delKeep(i - 1));
      F[i * W + j] = std::min(best, unreachable);
    }
  // G[i][j]: cheapest way for X[j..L) to be selected new lines of N[i..k).
  G[k * W + L] = 0;
  for (size_t i = k; i-- > 0;)
    for (size_t j = 0; j <= L; ++j) {
      int best = G[(i + 1) * W + j] + addSkip(i);
      if (j < L && fits(n(i), p + j)) best = std::min(best, G[(i + 1) * W + j + 1] + addSel(i));
      G[i * W + j] = std::min(best, unreachable);
    }
  // pre[r]: how many leading new lines stand at X[r..); suf[e]: how many
  // trailing old lines end at X[..e).
  std::vector<size_t> pre(L + 1, 0), suf(L + 1, 0);
  for (size_t r = 0; r <= L; ++r)
    while (pre[r] < k && r + pre[r] < L && fits(n(pre[r]), p + r + pre[r])) ++pre[r];
  for (size_t e = 0; e <= L; ++e)
    while (suf[e] < m && suf[e] < e && fits(o(m - 1 - suf[e]), p + e - 1 - suf[e])) ++suf[e];
  std::vector<int> prefixSel(k + 1, 0), keepSuffix(m + 1, 0);
  for (size_t i = 0; i < k; ++i) prefixSel[i + 1] = prefixSel[i] + addSel(i);
  for (size_t i = m; i-- > 0;) keepSuffix[i] = keepSuffix[i + 1] + delKeep(i);

  decoding best;
  for (long dd = -1; dd < static_cast<long>(m); ++dd) {
    const size_t d = static_cast<size_t>(dd);
    const size_t tailOld = dd < 0 ? m : m - d - 1;
    const size_t maxR = dd < 0 ? 0 : std::min(d, L);
    for (size_t r = 0; r <= maxR; ++r) {
      int f = keepSuffix[0];
      if (dd >= 0) {
        f = F[d * W + r];
        if (f >= unreachable) continue;
        f += delSel(d) + keepSuffix[d + 1];
      }
      for (size_t a = 0; a <= std::min(k, pre[r]); ++a) {
        size_t e = r + a + tailOld;
        if (e > L) break;
        if (suf[e] < tailOld) continue;
        int g = a == k ? (e == L ? 0 : unreachable) : G[(a + 1) * W + e] + addSkip(a);
        if (g >= unreachable) continue;
        int cost = f + prefixSel[a] + g;
        if (cost < best.cost) best = {cost, dd, r, a};
      }
    }
  }
  if (out == nullptr || best.cost >= unreachable) return best;

  // Mark the chosen decoding, walking the tables back.
  if (best.lastDeleted >= 0) {
    size_t i = static_cast<size_t>(best.lastDeleted), j = best.keptBefore;
    out->oldLines[b.oldStart + i] = true;
    while (i > 0) {
      if (j > 0 && fits(o(i - 1), p + j - 1) &&
          F[(i - 1) * W + j - 1] + delKeep(i - 1) == F[i * W + j]) {
        --j;
      } else {
        out->oldLines[b.oldStart + i - 1] = true;
      }
      --i;
    }
  }
  for (size_t i = 0; i < best.prefix; ++i) out->newLines[b.newStart + i] = true;
  if (best.prefix < k) {
    size_t i = best.prefix + 1;
    size_t j = best.keptBefore + best.prefix +
               (best.lastDeleted < 0 ? m : m - static_cast<size_t>(best.lastDeleted) - 1);
    while (i < k) {
      if (j < L && fits(n(i), p + j) && G[(i + 1) * W + j + 1] + addSel(i) == G[i * W + j]) {
        out->newLines[b.newStart + i] = true;
        ++j;
      }
      ++i;
    }
  }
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
    for (const auto& [p, s] : reach[i]) {
      const size_t maxEnd = std::min(total, p + b.oldCount + b.newCount);
      for (size_t q = p; q <= maxEnd; ++q) {
        if (i + 1 == blocks.size() ? q + (ce - cs) != total : false) continue;
        if (!commonFits(cs, ce, q)) continue;
        decoding dec = decode(b, p, q, nullptr);
        if (dec.cost >= unreachable) continue;
        size_t next = q + (ce - cs);
        auto it = reach[i + 1].find(next);
        if (it == reach[i + 1].end() || s.cost + dec.cost < it->second.cost)
          reach[i + 1][next] = {s.cost + dec.cost, p, q};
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
