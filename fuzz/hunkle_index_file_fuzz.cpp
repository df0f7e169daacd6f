// hunkle's reader of git's index file: any bytes are harmless, and what it
// reports found is an entry of the path asked for, with an id of the width
// asked for. The first byte picks the id width and the path; the rest is the
// file, behind a valid header when the second byte asks for one, so that
// most inputs reach the entries.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "hunkle/git/index_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using carve::hunkle::indexFileEntry;
  if (size < 2) return 0;
  const std::size_t idBytes = (data[0] & 1) != 0 ? 32 : 20;
  static constexpr std::string_view paths[] = {"a", "dir/a", "dir", "b.txt"};
  const std::string_view path = paths[(data[0] >> 1) % 4];
  std::string bytes;
  if ((data[1] & 1) != 0) {
    bytes = std::string("DIRC\0\0\0", 7) + static_cast<char>(2 + (data[1] >> 1) % 3) +
            std::string("\0\0\0", 3) + static_cast<char>(data[1] >> 3);
  }
  bytes.append(reinterpret_cast<const char*>(data) + 2, size - 2);
  const indexFileEntry e = carve::hunkle::readIndexEntry(bytes, path, idBytes);
  if (e.result == indexFileEntry::outcome::found)
    carve::fuzz::require(e.oid.size() == 2 * idBytes &&
                             e.oid.find_first_not_of("0123456789abcdef") == std::string::npos,
                         "a found entry has an id of the width asked for");
  return 0;
}
