// The loopback listener on real sockets: how it reads requests, and that no client can hold it.
#include "oauth/loopback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "oauth/loopback_client.h"

namespace tovrel::oauth {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Records every request; the one whose text contains `last` ends serving.
struct Recorder {
  explicit Recorder(std::string last_marker) : last(std::move(last_marker)) {}
  // The lambda captures `this`, so the Recorder must outlive the serve call it is passed to. The
  // second field of the reply tells the listener whether to stop: only a request containing `last`
  // sets it.
  LoopbackListener::Handler handler() {
    return [this](std::string_view request) {
      std::lock_guard lock(mu);
      // The view is copied into a string of its own, so the record stays valid after the handler
      // returns.
      requests.emplace_back(request);
      const bool done = request.find(last) != std::string_view::npos;
      return LoopbackListener::Reply{done ? "HTTP/1.1 200 OK\r\n\r\ndone" : "HTTP/1.1 404 Not Found\r\n\r\n", done};
    };
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mu);
    return requests;
  }
  std::string last;
  std::mutex mu;
  std::vector<std::string> requests;
};

LoopbackListener open_listener(bool v6 = false) {
  auto l = LoopbackListener::open(v6);
  EXPECT_TRUE(l) << error_text(l.error());
  return std::move(*l);
}

TEST(OAuthLoopback, AnswersEachRequestAndClosesUntilTheHandlerIsDone) {
  LoopbackListener l = open_listener();
  ASSERT_NE(l.port(), 0);
  Recorder rec("/last");
  std::string first, second;
  std::thread browser([&] {
    first = exchange("127.0.0.1", l.port(), get_request("/favicon.ico"));
    second = exchange("127.0.0.1", l.port(), get_request("/last?x=1"));
  });
  // Serving runs on the test's thread while the clients run on another. The 60 s deadline is only
  // a backstop: a run that reached it would end with kDeadline and fail the kDone check.
  auto end = l.serve(rec.handler(), Clock::now() + 60s);
  // `first` and `second` are written by the browser thread without a lock, so they may be read
  // only after this join.
  browser.join();
  ASSERT_TRUE(end) << error_text(end.error());
  EXPECT_EQ(*end, LoopbackListener::End::kDone);
  EXPECT_EQ(first, "HTTP/1.1 404 Not Found\r\n\r\n");
  EXPECT_EQ(second, "HTTP/1.1 200 OK\r\n\r\ndone");
  EXPECT_EQ(rec.seen(), (std::vector<std::string>{get_request("/favicon.ico"), get_request("/last?x=1")}));
}

TEST(OAuthLoopback, ARequestArrivingInPiecesIsReadToTheEndOfItsHeaders) {
  LoopbackListener l = open_listener();
  Recorder rec("/cb");
  const std::string request = get_request("/cb?code=abc&state=0011");
  std::string answer;
  std::thread browser([&] {
    auto c = LoopbackClient::connect("127.0.0.1", l.port());
    // An ASSERT inside a lambda returns from the lambda only. After a failed connect the test
    // would go on serving until its deadline and then fail on the result.
    ASSERT_TRUE(c);
    // Cut inside the request line, inside a header and between the two line ends.
    for (std::string_view piece : {std::string_view(request).substr(0, 9), std::string_view(request).substr(9, 30),
                                   std::string_view(request).substr(39, request.size() - 41),
                                   std::string_view(request).substr(request.size() - 2)}) {
      // The pieces cover the request without gap or overlap: for a request of 100 bytes they are
      // 9, 30, 59 and 2 bytes long. The last is a bare line end, so the end of the headers is
      // complete only once it arrives.
      ASSERT_TRUE(c->send(piece));
      std::this_thread::sleep_for(30ms);  // let each piece arrive on its own
    }
    answer = c->read_all();
  });
  auto end = l.serve(rec.handler(), Clock::now() + 60s);
  browser.join();
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, LoopbackListener::End::kDone);
  EXPECT_EQ(rec.seen(), std::vector<std::string>{request});
  EXPECT_EQ(answer, "HTTP/1.1 200 OK\r\n\r\ndone");
}

TEST(OAuthLoopback, IdleAndStalledConnectionsDoNotHoldIt) {
  LoopbackListener l = open_listener();
  Recorder rec("/cb");
  // A browser's speculative connection that sends nothing, and a client stuck mid-request.
  auto idle = LoopbackClient::connect("127.0.0.1", l.port());
  auto stalled = LoopbackClient::connect("127.0.0.1", l.port());
  ASSERT_TRUE(idle && stalled);
  // This text already contains the "/cb" marker. If the listener handed over unfinished requests,
  // the handler would report done here and the recorder would show the wrong code.
  ASSERT_TRUE(stalled->send("GET /cb?code=from-the-stalled-one HTTP/1.1\r\nHost: x"));
  std::thread browser([&] { exchange("127.0.0.1", l.port(), get_request("/cb?code=real")); });
  // The limit per connection is as long as the whole deadline, so it cannot be what frees the
  // listener. The real request gets its answer only if it is served while the two earlier
  // connections are still open.
  auto end = l.serve(rec.handler(), Clock::now() + 60s, 60s);
  browser.join();
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, LoopbackListener::End::kDone);
  EXPECT_EQ(rec.seen(), std::vector<std::string>{get_request("/cb?code=real")});
  // Serving is over: the two are closed without an answer.
  EXPECT_EQ(idle->read_all(), "");
  EXPECT_EQ(stalled->read_all(), "");
}

TEST(OAuthLoopback, AConnectionThatStallsIsClosedAfterItsTimeLimit) {
  LoopbackListener l = open_listener();
  Recorder rec("/cb");
  // The placeholder tells "the client never got as far as reading" apart from "it read an empty
  // answer", which is the expected outcome.
  std::string stalled_got = "<not read>";
  std::thread browser([&] {
    auto stalled = LoopbackClient::connect("127.0.0.1", l.port());
    ASSERT_TRUE(stalled);
    stalled->send("GET /cb?code=partial");
    stalled_got = stalled->read_all();  // returns once the listener drops the connection
    // This request is sent only after the stalled connection was dropped, so kDone also proves
    // that the 200 ms limit took effect long before the 60 s deadline.
    exchange("127.0.0.1", l.port(), get_request("/cb?code=real"));
  });
  auto end = l.serve(rec.handler(), Clock::now() + 60s, 200ms);
  browser.join();
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, LoopbackListener::End::kDone);
  EXPECT_EQ(stalled_got, "");
  EXPECT_EQ(rec.seen(), std::vector<std::string>{get_request("/cb?code=real")});
}

TEST(OAuthLoopback, ReadsAtMost8KiB) {
  LoopbackListener l = open_listener();
  Recorder rec("/cb");
  // The text before the filler is 35 bytes long, so the request has 10035 bytes, more than the
  // listener reads.
  const std::string request = "GET /cb?code=x HTTP/1.1\r\nX-Filler: " + std::string(10000, 'a');  // no header end
  std::string answer;
  std::thread browser([&] {
    auto c = LoopbackClient::connect("127.0.0.1", l.port());
    ASSERT_TRUE(c);
    c->send(request);
    answer = c->read_all();
  });
  auto end = l.serve(rec.handler(), Clock::now() + 60s);
  browser.join();
  ASSERT_TRUE(end);
  ASSERT_EQ(rec.seen().size(), 1u);
  EXPECT_EQ(rec.seen()[0], request.substr(0, kMaxRequestBytes));
  // With a limit of 8192 bytes, 1843 of the 10035 are beyond what the handler sees. Closing a TCP
  // socket with unread input can reset the connection and lose the reply, so this checks that the
  // answer still arrives complete.
  EXPECT_EQ(answer, "HTTP/1.1 200 OK\r\n\r\ndone");
}

TEST(OAuthLoopback, AClientThatStopsSendingIsTakenAtWhatArrived) {
  LoopbackListener l = open_listener();
  Recorder rec("/cb");
  std::string answer;
  std::thread browser([&] {
    auto c = LoopbackClient::connect("127.0.0.1", l.port());
    ASSERT_TRUE(c);
    // One line end closes the request line, but the empty line that ends the headers never comes.
    // Only the end of the client's sending can complete this request, and the client can still
    // read the answer afterwards.
    c->send("GET /cb?code=x HTTP/1.1\r\n");
    c->finish_sending();
    answer = c->read_all();
  });
  auto end = l.serve(rec.handler(), Clock::now() + 60s);
  browser.join();
  ASSERT_TRUE(end);
  EXPECT_EQ(rec.seen(), std::vector<std::string>{"GET /cb?code=x HTTP/1.1\r\n"});
  EXPECT_EQ(answer, "HTTP/1.1 200 OK\r\n\r\ndone");
}

TEST(OAuthLoopback, TheDeadlineEndsWaitingAndReading) {
  LoopbackListener l = open_listener();
  Recorder rec("/cb");
  auto end = l.serve(rec.handler(), Clock::now() + 100ms);
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, LoopbackListener::End::kDeadline);

  // A client in the middle of its request when the deadline passes.
  auto stalled = LoopbackClient::connect("127.0.0.1", l.port());
  ASSERT_TRUE(stalled);
  stalled->send("GET /cb?code=x");
  // The same listener is served a second time. Reaching the first deadline did not close it, which
  // is why the client could connect between the two calls.
  end = l.serve(rec.handler(), Clock::now() + 200ms);
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, LoopbackListener::End::kDeadline);
  EXPECT_TRUE(rec.seen().empty());
}

TEST(OAuthLoopback, ClosedListenersRefuseConnections) {
  // The port number is kept outside the block because the listener is destroyed at its closing
  // brace, and the connection attempt has to come after that.
  std::uint16_t port = 0;
  {
    LoopbackListener l = open_listener();
    port = l.port();
  }
  EXPECT_FALSE(LoopbackClient::connect("127.0.0.1", port));
}

bool ipv6_loopback_available() {
  auto c = LoopbackListener::open(true);
  return c && c->listens_on_ipv6();
}

TEST(OAuthLoopback, ListensOnTheIpv6LoopbackWithTheSamePortWhenAsked) {
  if (!ipv6_loopback_available()) GTEST_SKIP() << "this machine has no ::1";
  LoopbackListener only_v4 = open_listener(false);
  EXPECT_FALSE(only_v4.listens_on_ipv6());
  EXPECT_FALSE(LoopbackClient::connect("::1", only_v4.port()));

  LoopbackListener both = open_listener(true);
  ASSERT_TRUE(both.listens_on_ipv6());
  Recorder rec("/cb");
  std::string via_v6, via_v4;
  std::thread browser([&] {
    // The request over ::1 gets a 404 and does not end serving, so a single serve call must answer
    // on both addresses before it returns kDone.
    via_v6 = exchange("::1", both.port(), get_request("/favicon.ico"));
    via_v4 = exchange("127.0.0.1", both.port(), get_request("/cb"));
  });
  auto end = both.serve(rec.handler(), Clock::now() + 60s);
  browser.join();
  ASSERT_TRUE(end);
  EXPECT_EQ(via_v6, "HTTP/1.1 404 Not Found\r\n\r\n");
  EXPECT_EQ(via_v4, "HTTP/1.1 200 OK\r\n\r\ndone");
}

}  // namespace
}  // namespace tovrel::oauth
