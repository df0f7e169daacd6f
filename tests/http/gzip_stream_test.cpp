/*
 * Compresses texts with zlib, feeds them to the gzip decoder in pieces of different sizes and
 * compares the decoded text or the exact error. One helper makes the input; the other drives a
 * stream, feeding the pieces in order and calling finish once after the last, which is how a body
 * that stops early is noticed.
 */
#include "http/gzip_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "support/test_support.h"

namespace carve::http {
namespace {

// `text` as one gzip member.
std::string gzipped(const std::string& text) {
  z_stream z{};
  // Adding 16 to MAX_WBITS makes zlib write a gzip header and trailer instead of its own.
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // Room for the whole output, so that one deflate call can reach Z_STREAM_END.
  std::string out(deflateBound(&z, text.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Feeds `body` in pieces of `step` bytes; the decoded text, or the error.
result<std::string> decode(const std::string& body, std::size_t step) {
  gzipStream stream;
  std::string out;
  for (std::size_t at = 0; at < body.size(); at += step)
    if (status fed = stream.feed(std::string_view(body).substr(at, step), out); !fed)
      return fail(fed.error());
  if (status whole = stream.finish(); !whole) return fail(whole.error());
  return out;
}

TEST(GzipStream, DecodesWholeBodiesInAnyPieces) {
  const std::string large(300'000, 'x');
  struct testCase {
    const char* name;
    std::string body;
    std::string text;
  };
  const testCase cases[] = {
      {"one member", gzipped("hello"), "hello"},
      {"larger than one output buffer", gzipped(large), large},
      {"two members read as one body", gzipped("one ") + gzipped("two"), "one two"},
      {"no body at all", "", ""},
  };
  for (const testCase& c : cases) {
    // Single bytes split the header and trailer at each position; the largest step passes each
    // body in one piece.
    for (const std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(step));
      const auto got = decode(c.body, step);
      ASSERT_OK(got);
      EXPECT_EQ(*got, c.text);
    }
  }
}

TEST(GzipStream, TellsABodyCutShortFromADamagedOne) {
  const std::string body = gzipped("{\"choices\":[]}");
  // Ten bytes are just the gzip header; the last length lacks only the final byte of the trailer.
  for (const std::size_t keep :
       {std::size_t{1}, std::size_t{10}, body.size() / 2, body.size() - 1}) {
    SCOPED_TRACE(keep);
    EXPECT_ERROR(decode(body.substr(0, keep), 3), "gzip body ends early");
  }
  EXPECT_ERROR(decode(body + "junk", 3), "data after the end of the gzip body");
  std::string flipped = body;
  // The trailer is four bytes of CRC and four of length, so this hits the third CRC byte.
  flipped[flipped.size() - 6] ^= 0x55;  // the check value no longer matches
  const auto damaged = decode(flipped, 3);
  ASSERT_FALSE(damaged.has_value());
  EXPECT_TRUE(damaged.error().message().starts_with("damaged gzip body: "))
      << damaged.error().message();
  EXPECT_ERROR(decode("plain text", 4), "damaged gzip body: incorrect header check");
}

}  // namespace
}  // namespace carve::http
