#include "platform/os/tcp.hpp"

#include <gtest/gtest.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "loopback_listener.hpp"

namespace velundar {
namespace {

using namespace std::chrono_literals;
using platform::os::system_tcp;
using testing::ListenerOptions;
using testing::LoopbackListener;
using testing::pattern_bytes;

std::string at(std::uint16_t port, const std::string& host = "127.0.0.1") {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

TEST(TcpParseAddress, TakesNumericAddressesOnly) {
  struct Case {
    std::string in;
    std::optional<std::string> text;
  } cases[] = {
      {"127.0.0.1:9100", "127.0.0.1:9100"},
      {"192.168.1.20:0", "192.168.1.20:0"},
      {"[::1]:631", "[::1]:631"},
      {"::1:631", std::nullopt},  // IPv6 only in brackets
      {"[::ffff:127.0.0.1]:1", "[::ffff:127.0.0.1]:1"},
      {"010.0.0.5:1", std::nullopt},  // the resolver would read octal: 8.0.0.5
      {"10.0.0x1.5:1", std::nullopt},
      {"1.2.3.04:1", std::nullopt},
      {"10.1:1", std::nullopt},  // a short form of 10.0.0.1
      {"127.0.0.1:65535", "127.0.0.1:65535"},
      {"127.0.0.1:65536", std::nullopt},
      {"127.0.0.1:", std::nullopt},
      {"127.0.0.1:9x", std::nullopt},
      {"127.0.0.1", std::nullopt},
      {"localhost:9100", std::nullopt},  // never resolved
      {"999.1.1.1:1", std::nullopt},
      {"", std::nullopt},
      {std::string("127.0.0.1\0:9100", 15), std::nullopt},  // a NUL would cut the host short
      {std::string("127.0.0.1\0evil.example:9100", 27), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = system_tcp().parse_address(c.in);
    ASSERT_EQ(got.has_value(), c.text.has_value()) << c.in;
    if (got) {
      EXPECT_EQ(got->text, *c.text) << c.in;
    }
  }
}

TEST(TcpResolve, NumericAndNamedAddresses) {
  auto v4 = system_tcp().resolve("127.0.0.1:9100");
  ASSERT_TRUE(v4) << v4.error();
  ASSERT_EQ(v4->size(), 1u);
  EXPECT_EQ(v4->front().text, "127.0.0.1:9100");

  auto v6 = system_tcp().resolve("[::1]:9100");
  ASSERT_TRUE(v6) << v6.error();
  EXPECT_EQ(v6->front().text, "[::1]:9100");

  auto named = system_tcp().resolve("localhost:9100");
  ASSERT_TRUE(named) << named.error();
  ASSERT_FALSE(named->empty());
  const std::string first = named->front().text;
  EXPECT_TRUE(first == "127.0.0.1:9100" || first == "[::1]:9100") << first;
}

// A host text holding a NUL never reaches the resolver, so these need no private one.
TEST(TcpResolve, FailureIsTheResolversDescription) {
  for (const std::string& text :
       {std::string("127.0.0.1\0evil.example:9100", 27), std::string("localhost\0:9100", 15)}) {
    const auto r = system_tcp().resolve(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), gai_strerror(EAI_NONAME)) << text;
  }
}

// Runs only where no name can reach the machine's resolver (with_hosts.sh).
TEST(TcpResolve, UnknownNameIsTheResolversDescription) {
  if (!std::getenv("VELUNDAR_TEST_PRIVATE_RESOLVER"))
    GTEST_SKIP() << "needs a private resolver: run through with_hosts.sh";
  const auto r = system_tcp().resolve("no-such-host.invalid:9100");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), gai_strerror(EAI_NONAME));
}

TEST(TcpConnect, RefusedPortFailsWithTheSystemsText) {
  std::uint16_t port;
  {
    LoopbackListener closed;
    port = closed.port();
  }
  const auto a = system_tcp().parse_address(at(port));
  ASSERT_TRUE(a);
  const auto c = system_tcp().connect(*a, 2s);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), std::strerror(ECONNREFUSED));
}

TEST(TcpConnect, TimesOutWhenTheHandshakeNeverCompletes) {
  testing::SilentListener silent;
  const auto a = system_tcp().parse_address(at(silent.port()));
  ASSERT_TRUE(a);
  const auto start = std::chrono::steady_clock::now();
  const auto c = system_tcp().connect(*a, 500ms);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), std::strerror(ETIMEDOUT));
  EXPECT_GE(took, 480ms);
  EXPECT_LT(took, 10s);  // far from the system's own minutes of retries
}

TEST(TcpSend, DeliversEveryByteOverIpv4AndIpv6) {
  for (const std::string host : {"127.0.0.1", "::1"}) {
    ListenerOptions o;
    o.address = host;
    LoopbackListener l(o);
    const auto a = system_tcp().parse_address(at(l.port(), host));
    ASSERT_TRUE(a) << host;
    auto c = system_tcp().connect(*a, 2s);
    ASSERT_TRUE(c) << c.error();
    const std::string data = pattern_bytes(3 * 1024 * 1024 + 17);
    ASSERT_TRUE((*c)->send_all(data));
    EXPECT_TRUE((*c)->close());
    EXPECT_TRUE(delivered_whole(l, data)) << host;
  }
}

// A printer that talks first and reads late; more data than the socket buffers of both ends
// hold, so the send cannot finish before the printer's bytes have arrived.
ListenerOptions talks_first() {
  ListenerOptions o;
  o.reply = std::string(100, '\x10');
  o.read_delay = 300ms;
  return o;
}

// The unread reply must not turn the close into a reset that throws away the tail still queued
// for sending.
TEST(TcpSend, PeerThatRepliesBeforeReadingStillGetsEveryByte) {
  const std::string data = pattern_bytes(32 * 1024 * 1024);
  LoopbackListener l(talks_first());
  const auto a = system_tcp().parse_address(at(l.port()));
  auto c = system_tcp().connect(*a, 2s);
  ASSERT_TRUE(c) << c.error();
  ASSERT_TRUE((*c)->send_all(data));
  EXPECT_TRUE((*c)->close());
  EXPECT_TRUE(delivered_whole(l, data));
}

// The same exchange with a bare close(): shows the fixture provokes the reset at all. The
// sends fill the buffers while the peer is still not reading, so the close always finds bytes
// queued and the reset must throw them away.
TEST(TcpSend, BareCloseUnderTheSameConditionsResets) {
  const std::string data = pattern_bytes(32 * 1024 * 1024);
  ListenerOptions o = talks_first();
  o.read_delay = 2s;
  LoopbackListener l(o);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const auto a = system_tcp().parse_address(at(l.port()));
  ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(a->bytes.data()),
                      static_cast<socklen_t>(a->bytes.size())),
            0);
  pollfd reply{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&reply, 1, 5000), 1);  // the printer's bytes wait unread
  size_t queued = 0;
  for (;;) {
    const ssize_t n =
        ::send(fd, data.data() + queued, data.size() - queued, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
      break;
    }
    queued += static_cast<size_t>(n);
    ASSERT_LT(queued, data.size()) << "the buffers never filled";
  }
  ::close(fd);
  const auto got = l.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].reset);
  EXPECT_LT(got[0].bytes.size(), queued);
}

// The peer never reads: the send time-out ends the send, and the close that follows a failed
// send must not then wait the 15 seconds for the peer to take the tail.
TEST(TcpSend, SendTimeOutEndsAStalledSend) {
  ListenerOptions o;
  o.accept = false;  // the connection completes in the backlog and is never read
  LoopbackListener l(o);
  const auto a = system_tcp().parse_address(at(l.port()));
  auto c = system_tcp().connect(*a, 2s);
  ASSERT_TRUE(c) << c.error();
  ASSERT_TRUE((*c)->set_send_timeout(200ms));
  const auto sent = (*c)->send_all(std::string(32 * 1024 * 1024, 'x'));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), std::strerror(ETIMEDOUT));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE((*c)->close());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// A printer that has taken every byte but keeps its side open without a word: the close waits
// for it to fall quiet, not for the 15-second bound, and delivery is a success.
TEST(TcpClose, APeerThatTookEverythingButStaysOpenIsLeftOnceQuiet) {
  const std::string data = pattern_bytes(256 * 1024);
  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&sa), len), 0);
  ASSERT_EQ(::listen(server, 1), 0);
  ::getsockname(server, reinterpret_cast<sockaddr*>(&sa), &len);
  std::atomic<bool> done{false};
  std::string got;
  std::thread printer([&] {
    const int c = ::accept(server, nullptr, nullptr);
    char buf[65536];
    while (got.size() < data.size()) {
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    while (!done) std::this_thread::sleep_for(10ms);  // never closes while the client waits
    ::close(c);
  });
  const auto a = system_tcp().parse_address(at(ntohs(sa.sin_port)));
  auto c = system_tcp().connect(*a, 2s);
  ASSERT_TRUE(c) << c.error();
  ASSERT_TRUE((*c)->send_all(data));
  const auto start = std::chrono::steady_clock::now();
  const auto closed = (*c)->close();
  const auto took = std::chrono::steady_clock::now() - start;
  done = true;
  printer.join();
  ::close(server);
  EXPECT_TRUE(closed) << closed.error();
  EXPECT_LT(took, 10s);
  EXPECT_EQ(got, data);
}

}  // namespace
}  // namespace velundar
