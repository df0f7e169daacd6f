/*
 * Keeps selections on disk, one file per object id, so that a later call can get back which lines
 * were picked. A record is two lines: a key hashed from both sides of the diff, and the picked
 * lines in the notation parseLineSpec reads. Failures are silent: writeRecord leaves no record,
 * and readRecord returns nullopt.
 */
#include "hunkle/records.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "hunkle/notation.h"

namespace carve::hunkle {
namespace {

namespace fs = std::filesystem;

// A 64-bit FNV-1a hash of the lines and their count, as hex.
std::string linesHash(const std::vector<std::string_view>& lines) {
  std::uint64_t h = 14695981039346656037ull;
  auto mix = [&](unsigned char c) {
    h ^= c;
    h *= 1099511628211ull;
  };
  for (auto l : lines)
    for (char c : l) mix(static_cast<unsigned char>(c));
  std::ostringstream out;
  out << std::hex << h << "-" << lines.size();
  return out.str();
}

std::string diffKey(const fileDiff& d) {
  return linesHash(d.oldLines) + ":" + linesHash(d.newLines);
}

// Accepts the lengths of SHA-1 and SHA-256 ids and those between. An id that passes has no slash
// or dot, so recordPath names a direct child of "selections".
bool validOid(std::string_view oid) {
  if (oid.size() < 40 || oid.size() > 64) return false;
  for (char c : oid)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

fs::path recordPath(const std::string& stateDir, std::string_view oid) {
  return fs::path(stateDir) / "selections" / std::string(oid);
}

void appendRuns(std::string& out, char tag, const std::vector<bool>& lines) {
  for (std::size_t i = 0; i < lines.size();) {
    if (!lines[i]) {
      ++i;
      continue;
    }
    // Index i is line i + 1. With '+', the flags 0,1,1,0,1 give "+2-3,+5".
    std::size_t j = i;
    while (j + 1 < lines.size() && lines[j + 1]) ++j;
    if (!out.empty()) out += ',';
    out += tag;
    out += std::to_string(i + 1);
    if (j != i) {
      out += '-';
      out += std::to_string(j + 1);
    }
    i = j + 1;
  }
}

}  // namespace

std::optional<selection> readRecord(const std::string& stateDir, std::string_view oid,
                                    const fileDiff& d, std::string_view current) {
  if (stateDir.empty() || !validOid(oid)) return std::nullopt;
  std::ifstream in(recordPath(stateDir, oid), std::ios::binary);
  std::string key, lines;
  if (!in || !std::getline(in, key) || !std::getline(in, lines) || key != diffKey(d))
    return std::nullopt;
  auto picked = parseLineSpec(lines);
  if (!picked) return std::nullopt;
  selection s = emptySelection(d);
  for (const lineItem& it : picked->items) {
    std::vector<bool>& into = it.old ? s.oldLines : s.newLines;
    // Must come before the loop, which writes into[i - 1]; parsed items start at 1 or higher, so
    // the index cannot wrap.
    if (it.last > into.size()) return std::nullopt;
    for (std::size_t i = it.first; i <= it.last; ++i) into[i - 1] = true;
  }
  // A matching key is not enough: the selection must also lie within the full one and render to
  // exactly the current text.
  if (!contains(fullSelection(d), s) || render(d, s) != current) return std::nullopt;
  return s;
}

void writeRecord(const std::string& stateDir, std::string_view oid, const fileDiff& d,
                 const selection& s) {
  if (stateDir.empty() || !validOid(oid)) return;
  std::string lines;
  appendRuns(lines, '-', s.oldLines);
  appendRuns(lines, '+', s.newLines);
  // An empty selection gets no record; parseLineSpec would refuse its empty line.
  if (lines.empty()) return;
  const std::string text = diffKey(d) + "\n" + lines + "\n";
  std::error_code ec;
  const fs::path target = recordPath(stateDir, oid);
  // For a missing file, file_size returns the largest value, which does not match, so writing goes
  // ahead.
  if (fs::file_size(target, ec) == text.size()) {
    // The same call again: replacing the file by itself would only cost a flush.
    std::ifstream in(target, std::ios::binary);
    std::string have(text.size(), '\0');
    if (in.read(have.data(), static_cast<std::streamsize>(have.size())) && have == text) return;
  }
  fs::create_directories(target.parent_path(), ec);
  if (ec) return;
  fs::path temp = target;
  // The temporary file sits beside the target, so the rename stays within one directory, and the
  // random suffix keeps concurrent writers apart.
  temp += ".tmp" + std::to_string(std::random_device{}());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
      fs::remove(temp, ec);
      return;
    }
  }
  // The stream is closed by now. Renaming puts the finished text in place at once, so a reader
  // does not meet a half-written record.
  fs::rename(temp, target, ec);
  if (ec) fs::remove(temp, ec);
}

}  // namespace carve::hunkle
