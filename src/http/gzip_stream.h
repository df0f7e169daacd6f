// Decoding of a gzip-encoded answer body as its pieces arrive.
//
// The HTTP client decodes bodies itself rather than leave it to libcurl,
// which accepts a compressed stream that stops early as long as the body is
// as long as announced: a reply cut inside the compressed data would then
// look whole, only shorter. Here such a body is an error, told apart from a
// body whose data is damaged. Several gzip members one after another decode
// as one body, as `gzip -d` reads them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"

namespace carve::http {

class gzipStream {
 public:
  gzipStream();
  ~gzipStream();
  gzipStream(gzipStream&&) noexcept;
  gzipStream& operator=(gzipStream&&) noexcept;

  // Appends what `data` decodes to to `out`. Fails with "damaged gzip body:
  // <reason>" for data that is not gzip or whose check does not match, and
  // with "data after the end of the gzip body" for bytes after the last
  // member that do not begin another.
  status feed(std::string_view data, std::string& out);

  // Succeeds when the body ended exactly at the end of a member; fails with
  // "gzip body ends early" when its compressed data stopped before that.
  status finish() const;

 private:
  struct state;
  std::unique_ptr<state> state_;
};

}  // namespace carve::http
