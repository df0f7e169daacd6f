// The reader of one entry of git's index file, versions 2 to 4, straight
// from its bytes (index_file.h).

#include "hunkle/git/index_file.h"

#include <array>

namespace carve::hunkle {
namespace {

// Fixed part of an entry before its object id: ctime, mtime, dev, ino, mode,
// uid, gid, size, each 32 bits.
constexpr std::size_t statBytes = 40;
constexpr std::uint16_t extendedFlag = 0x4000, assumeValidFlag = 0x8000;
constexpr std::uint16_t skipWorktreeFlag = 0x4000, intentToAddFlag = 0x2000;
constexpr std::uint16_t nameMask = 0x0fff;

std::uint32_t be32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

std::uint16_t be16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) << 8 |
                                    static_cast<unsigned char>(b[at + 1]));
}

std::string hex(std::string_view raw) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(raw.size() * 2);
  for (char c : raw) {
    const auto u = static_cast<unsigned char>(c);
    out += digits[u >> 4];
    out += digits[u & 15];
  }
  return out;
}

// Version 4's variable-width number (an offset-encoded big-endian base 128).
bool readVarint(std::string_view b, std::size_t& at, std::size_t& value) {
  if (at >= b.size()) return false;
  auto c = static_cast<unsigned char>(b[at++]);
  value = c & 127;
  while (c & 128) {
    if (at >= b.size() || value > (SIZE_MAX >> 8)) return false;
    c = static_cast<unsigned char>(b[at++]);
    value = ((value + 1) << 7) | (c & 127);
  }
  return true;
}

}  // namespace

indexFileEntry readIndexEntry(std::string_view b, std::string_view path, std::size_t idBytes) {
  indexFileEntry found;
  const auto unknown = [] { return indexFileEntry{}; };
  if (b.size() < 12 + idBytes || b.substr(0, 4) != "DIRC") return unknown();
  const std::uint32_t version = be32(b, 4);
  if (version < 2 || version > 4) return unknown();
  const std::uint32_t count = be32(b, 8);
  const std::size_t end = b.size() - idBytes;  // the checksum closes the file
  std::size_t at = 12;
  std::string name;  // version 4 keeps each name as an edit of the one before
  bool higherStages = false;
  found.result = indexFileEntry::outcome::absent;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t start = at;
    if (at + statBytes + idBytes + 2 > end) return unknown();
    const std::uint32_t mode = be32(b, at + 24);
    const std::string_view id = b.substr(at + statBytes, idBytes);
    at += statBytes + idBytes;
    const std::uint16_t flags = be16(b, at);
    at += 2;
    std::uint16_t extended = 0;
    if (flags & extendedFlag) {
      if (version < 3 || at + 2 > end) return unknown();
      extended = be16(b, at);
      at += 2;
    }
    if (version == 4) {
      std::size_t strip = 0;
      if (!readVarint(b, at, strip) || strip > name.size()) return unknown();
      const std::size_t nul = b.find('\0', at);
      if (nul == std::string_view::npos || nul >= end) return unknown();
      name.resize(name.size() - strip);
      name.append(b.substr(at, nul - at));
      at = nul + 1;
    } else {
      const std::size_t nul = b.find('\0', at);
      if (nul == std::string_view::npos || nul >= end) return unknown();
      name.assign(b.substr(at, nul - at));
      // Entries are padded with one to eight NULs to a multiple of eight bytes.
      at = start + ((nul - start + 8) & ~std::size_t{7});
      if (at > end) return unknown();
    }
    if ((flags & nameMask) != nameMask && (flags & nameMask) != name.size()) return unknown();
    if ((mode & 0170000) == 0040000) return unknown();  // a sparse directory entry
    if (name != path) continue;
    if ((flags >> 12 & 3) != 0) {
      higherStages = true;
      continue;
    }
    found.result = indexFileEntry::outcome::found;
    found.mode = mode;
    found.oid = hex(id);
    found.assumeValid = (flags & assumeValidFlag) != 0;
    found.skipWorktree = (extended & skipWorktreeFlag) != 0;
    found.intentToAdd = (extended & intentToAddFlag) != 0;
  }
  // Extensions: a split index keeps its entries in another file ("link"), a
  // sparse one may fold the path into a directory ("sdir").
  while (at + 8 <= end) {
    const std::string_view signature = b.substr(at, 4);
    const std::uint32_t size = be32(b, at + 4);
    // An extension whose name does not begin with a capital letter must be
    // understood to read the index right (git refuses the file otherwise).
    if (signature == "link" || signature == "sdir" || signature[0] < 'A' || signature[0] > 'Z')
      return unknown();
    if (size > end - at - 8) return unknown();
    at += 8 + size;
  }
  if (at != end) return unknown();
  if (found.result == indexFileEntry::outcome::absent && higherStages)
    found.result = indexFileEntry::outcome::unmerged;
  if (found.result == indexFileEntry::outcome::found && higherStages) return unknown();
  return found;
}

}  // namespace carve::hunkle
