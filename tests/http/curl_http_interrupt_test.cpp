// The libcurl client stops an exchange on an interrupt, at whatever point it
// has reached, and sends nothing again.
#include <csignal>
#include <stop_token>
#include <thread>

#include "http/curl_client_fixture.h"
#include "support/fake_interrupts.h"

namespace carve::http {
namespace {

using namespace curlTests;
using carve::testing::fakeInterrupts;

TEST_F(CurlHttpClientTest, AnInterruptBeforeTheExchangeSendsNothing) {
  fakeInterrupts interrupts;
  interrupts.raise(SIGINT);
  curlClientOptions options;
  options.interrupts = &interrupts;
  const auto r = client(options).post(request(service.url("/")));
  EXPECT_FAILURE(r, httpStage::send);
  EXPECT_EQ(failureText(r), "interrupted");
  EXPECT_TRUE(service.requests().empty());
}

// The service takes ten minutes over the head or the rest of the body; the
// interrupt comes once the request has arrived, and the exchange must end on
// it, not at its deadline.
TEST_F(CurlHttpClientTest, AnInterruptEndsTheWaitForTheAnswer) {
  const char* const replies[] = {
      R"([{"content": "[]", "delay_head": 600}])",
      R"([{"content": "[]", "delay_body": 600}])",
  };
  for (const char* reply : replies) {
    SCOPED_TRACE(reply);
    service.setReplies(reply);
    const std::size_t before = service.requests().size();
    fakeInterrupts interrupts;
    curlClientOptions options;
    options.interrupts = &interrupts;
    const std::jthread raiser([&](std::stop_token stop) {
      while (!stop.stop_requested() && service.requests().size() == before)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      interrupts.raise(SIGINT);
    });
    const auto r = client(options).post(request(service.url("/")));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(failureText(r), "interrupted");
    EXPECT_EQ(service.requests().size(), before + 1);
  }
}

}  // namespace
}  // namespace carve::http
