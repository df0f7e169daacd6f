// A blob's object id computed here: SHA-1 of git's object header and the
// bytes, written out for the one hash hunkle needs (blob_id.h).

#include "hunkle/git/blob_id.h"

#include <array>
#include <cstdint>

#include "text/ascii.h"

namespace carve::hunkle {
namespace {

// n must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit value.
std::uint32_t rotl(std::uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

// SHA-1 over a byte stream fed in pieces.
class sha1 {
 public:
  void add(std::string_view bytes) {
    for (char c : bytes) {
      block_[used_++] = static_cast<std::uint8_t>(c);
      if (used_ == 64) compress();
    }
    length_ += bytes.size();
  }

  // Pads and closes the stream, so it gives the digest once and nothing may be added after it. The
  // 0x80 marker has room, since add leaves at most 63 bytes pending.
  std::string hex() {
    const std::uint64_t bits = length_ * 8;
    block_[used_++] = 0x80;
    // The bit length takes the last 8 bytes of a block. With 60 bytes pending the marker makes 61,
    // so zeros finish this block and the length goes into another; with 55 it makes 56 and one
    // block is enough.
    if (used_ > 56) {
      while (used_ < 64) block_[used_++] = 0;
      compress();
    }
    while (used_ < 56) block_[used_++] = 0;
    for (int i = 7; i >= 0; --i) block_[used_++] = static_cast<std::uint8_t>(bits >> (8 * i));
    compress();
    std::string out;
    for (std::uint32_t w : state_) out += text::hex8(w);
    return out;
  }

 private:
  // Needs all 64 bytes of block_ filled, and resets used_ so the next byte starts a new block.
  void compress() {
    std::array<std::uint32_t, 80> w{};
    for (int i = 0; i < 16; ++i)
      w[i] = std::uint32_t{block_[4 * i]} << 24 | std::uint32_t{block_[4 * i + 1]} << 16 |
             std::uint32_t{block_[4 * i + 2]} << 8 | std::uint32_t{block_[4 * i + 3]};
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
    for (int i = 0; i < 80; ++i) {
      std::uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5a827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ed9eba1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8f1bbcdc;
      } else {
        f = b ^ c ^ d;
        k = 0xca62c1d6;
      }
      std::uint32_t t = rotl(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = rotl(b, 30);
      b = a;
      a = t;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
    used_ = 0;
  }

  std::array<std::uint32_t, 5> state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
  std::array<std::uint8_t, 64> block_{};
  std::size_t used_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace

std::string sha1BlobId(std::string_view content) {
  sha1 h;
  const std::string header = "blob " + std::to_string(content.size());
  h.add(header);
  // The explicit length keeps the NUL, as a view of the literal alone would be empty. "hello" is
  // hashed as "blob 5", NUL, "hello".
  h.add(std::string_view("\0", 1));
  h.add(content);
  return h.hex();
}

}  // namespace carve::hunkle
