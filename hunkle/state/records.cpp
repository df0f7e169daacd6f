#include "hunkle/state/records.h"

#include <cstdint>
#include <filesystem>
#include <sstream>

#include "hunkle/staging/notation.h"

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

bool validOid(std::string_view oid) {
  if (oid.size() < 40 || oid.size() > 64) return false;
  for (char c : oid)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string recordPath(const std::string& stateDir, std::string_view oid) {
  return (fs::path(stateDir) / "selections" / std::string(oid)).string();
}

void appendRuns(std::string& out, char tag, const std::vector<bool>& lines) {
  for (std::size_t i = 0; i < lines.size();) {
    if (!lines[i]) {
      ++i;
      continue;
    }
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

std::optional<selection> readRecord(const platform::fileSystem& files, const std::string& stateDir,
                                    std::string_view oid, const fileDiff& d,
                                    std::string_view current) {
  if (stateDir.empty() || !validOid(oid)) return std::nullopt;
  const std::optional<std::string> text = files.readFile(recordPath(stateDir, oid));
  if (!text) return std::nullopt;
  const std::size_t keyEnd = text->find('\n');
  const std::size_t linesEnd =
      keyEnd == std::string::npos ? std::string::npos : text->find('\n', keyEnd + 1);
  if (linesEnd == std::string::npos) return std::nullopt;
  const std::string_view key = std::string_view(*text).substr(0, keyEnd);
  const std::string lines = text->substr(keyEnd + 1, linesEnd - keyEnd - 1);
  if (key != diffKey(d)) return std::nullopt;
  auto picked = parseLineSpec(lines);
  if (!picked) return std::nullopt;
  selection s = emptySelection(d);
  for (const lineItem& it : picked->items) {
    std::vector<bool>& into = it.old ? s.oldLines : s.newLines;
    if (it.last > into.size()) return std::nullopt;
    for (std::size_t i = it.first; i <= it.last; ++i) into[i - 1] = true;
  }
  if (!contains(fullSelection(d), s) || render(d, s) != current) return std::nullopt;
  return s;
}

void writeRecord(platform::fileSystem& files, const std::string& stateDir, std::string_view oid,
                 const fileDiff& d, const selection& s) {
  if (stateDir.empty() || !validOid(oid)) return;
  std::string lines;
  appendRuns(lines, '-', s.oldLines);
  appendRuns(lines, '+', s.newLines);
  if (lines.empty()) return;
  const std::string text = diffKey(d) + "\n" + lines + "\n";
  const std::string target = recordPath(stateDir, oid);
  // The same call again: replacing the file by itself would only cost a write.
  if (files.readFile(target) == text) return;
  static_cast<void>(files.replaceFile(target, text));  // a record is only ever a help
}

void forgetRecords(platform::fileSystem& files, const std::string& stateDir) {
  if (stateDir.empty()) return;
  files.removeAll((fs::path(stateDir) / "selections").string());
}

}  // namespace carve::hunkle
