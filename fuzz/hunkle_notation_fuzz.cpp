// hunkle's selection notation, as `add --lines` and `--anchor` read it: every
// form the readers accept prints back (with the printers below) to a text
// they read as the same selection, and a short form read is one that
// isShortForm recognises.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "hunkle/staging/notation.h"

namespace {

using namespace carve::hunkle;

// Each item with the sign it was written with, if any.
std::string printItems(const std::vector<lineItem>& items) {
  std::string out;
  for (const lineItem& it : items) {
    if (!out.empty()) out += ',';
    // A sign of 0 means none was written; appending it would put a NUL byte in the text.
    if (it.sign != 0) out += it.sign;
    out += std::to_string(it.first);
    // An item whose ends are equal prints as one number: 3 to 3 gives "3", 3 to 5 gives "3-5".
    if (it.last != it.first) out += '-' + std::to_string(it.last);
  }
  return out;
}

// Order counts. `old` is compared though printItems never writes it, so reading the printed text
// has to give it back.
bool sameItems(const std::vector<lineItem>& a, const std::vector<lineItem>& b) {
  // The loop indexes both lists by a's size, so unequal sizes must leave here.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].old != b[i].old || a[i].sign != b[i].sign || a[i].first != b[i].first ||
        a[i].last != b[i].last)
      return false;
  return true;
}

std::string printShort(const shortSpec& s) {
  std::string out = std::to_string(s.name);
  // The colon comes only with rows: name 7 alone gives "7", with rows 1 to 2 it gives "7:1-2".
  if (!s.rows.empty()) out += ':' + printItems(s.rows);
  return out;
}

std::string printLines(const lineSpec& s) {
  // An absent base drops the colon too, while a base that is present but empty keeps it, so the
  // two print differently.
  return (s.base ? *s.base + ":" : std::string()) + printItems(s.items);
}

std::string printAnchor(const anchorSpec& a) {
  switch (a.type) {
    case anchorSpec::kind::hunk:
      return a.base + ":" + std::to_string(a.newStart) + "," + std::to_string(a.newCount) + ":" +
             a.hash;
    case anchorSpec::kind::mode:
      return a.base + ":mode:" + a.mode;
    case anchorSpec::kind::remove:
      return a.base + ":delete";
    case anchorSpec::kind::whole:
      return a.base + ":whole:" + a.oid;
    case anchorSpec::kind::staged:
      return a.base + ":staged";
    case anchorSpec::kind::newFile:
      return a.base + ":new";
  }
  // A kind without a case above ends up here and prints as empty text.
  return "";
}

// Compares every field whatever the kind, including those printAnchor leaves out for it.
bool sameAnchor(const anchorSpec& a, const anchorSpec& b) {
  return a.type == b.type && a.base == b.base && a.newStart == b.newStart &&
         a.newCount == b.newCount && a.hash == b.hash && a.mode == b.mode && a.oid == b.oid;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using carve::fuzz::require;
  const std::string_view text = carve::fuzz::asText(data, size);
  for (const bool lines : {true, false}) {
    const auto read = parseShort(text, lines);
    // A refusal is no failure; the other mode and the readers below still get the same text.
    if (!read) continue;
    require(isShortForm(text), "a short form read is recognised as one");
    require(lines || read->rows.empty(), "an anchor names no rows");
    const auto again = parseShort(printShort(*read), lines);
    require(again && again->name == read->name && sameItems(again->rows, read->rows),
            "a short form prints back to the same selection");
  }
  if (const auto read = parseLineSpec(text)) {
    // The selections are compared, not the texts, since the printed form may differ from the
    // input.
    const auto again = parseLineSpec(printLines(*read));
    require(again && again->base == read->base && sameItems(again->items, read->items),
            "a line selection prints back to the same selection");
  }
  if (const auto read = parseAnchor(text)) {
    const auto again = parseAnchor(printAnchor(*read));
    require(again && sameAnchor(*again, *read), "an anchor prints back to the same anchor");
  }
  return 0;
}
