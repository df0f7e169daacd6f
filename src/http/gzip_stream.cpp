#include "http/gzip_stream.h"

#include <zlib.h>

#include <array>
#include <limits>

namespace carve::http {

struct gzipStream::state {
  z_stream z{};
  bool ready = false;     // inflateInit2 succeeded
  bool inMember = false;  // some bytes of a member read, its end not yet
  bool ended = false;     // the last member ended; nothing more may follow
  bool fedAny = false;    // an empty body is no stream at all, and whole
  std::string failure;    // set once feeding failed; every later call fails
};

gzipStream::gzipStream() : state_(std::make_unique<state>()) {
  // 16 + MAX_WBITS: a gzip wrapper around the deflate data, checked.
  state_->ready = inflateInit2(&state_->z, 16 + MAX_WBITS) == Z_OK;
  if (!state_->ready) state_->failure = "cannot start decoding the gzip body";
}

gzipStream::~gzipStream() {
  if (state_ && state_->ready) inflateEnd(&state_->z);
}

// zlib's stream points into its own state, which stays where it is: moving
// hands over the pointer only.
gzipStream::gzipStream(gzipStream&&) noexcept = default;
gzipStream& gzipStream::operator=(gzipStream&& other) noexcept {
  if (this != &other) {
    if (state_ && state_->ready) inflateEnd(&state_->z);
    state_ = std::move(other.state_);
  }
  return *this;
}

status gzipStream::feed(std::string_view data, std::string& out) {
  if (!state_) return fail("gzip body moved away");
  state& s = *state_;
  if (!s.failure.empty()) return fail(s.failure);
  std::array<unsigned char, 16384> buffer;
  while (!data.empty()) {
    if (s.ended) {
      // Another member may follow; anything else is not part of the body.
      if (static_cast<unsigned char>(data.front()) != 0x1f || inflateReset(&s.z) != Z_OK) {
        s.failure = "data after the end of the gzip body";
        return fail(s.failure);
      }
      s.ended = false;
    }
    const std::size_t chunk = std::min<std::size_t>(data.size(), std::numeric_limits<uInt>::max());
    s.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.z.avail_in = static_cast<uInt>(chunk);
    s.inMember = true;
    s.fedAny = true;
    int code = Z_OK;
    do {
      s.z.next_out = buffer.data();
      s.z.avail_out = static_cast<uInt>(buffer.size());
      code = inflate(&s.z, Z_NO_FLUSH);
      if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR) {
        s.failure = std::string("damaged gzip body: ") +
                    (s.z.msg != nullptr ? s.z.msg : "invalid compressed data");
        return fail(s.failure);
      }
      out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - s.z.avail_out);
    } while (code == Z_OK && (s.z.avail_in > 0 || s.z.avail_out == 0));
    data.remove_prefix(chunk - s.z.avail_in);
    if (code == Z_STREAM_END) {
      s.ended = true;
      s.inMember = false;
    }
  }
  return {};
}

status gzipStream::finish() const {
  if (!state_) return fail("gzip body moved away");
  if (!state_->failure.empty()) return fail(state_->failure);
  if (state_->fedAny && (state_->inMember || !state_->ended)) return fail("gzip body ends early");
  return {};
}

}  // namespace carve::http
