// Winsock printing on loopback: the connect time-out, the send time-out and the whole delivery
// of the tail at close, through the backend and through print_network.
#include "platform/os/tcp.hpp"

#include <gtest/gtest.h>

#include "encode_base64.hpp"
#include "test_client.hpp"
#include "winsock_listener.hpp"

namespace velundar {
namespace {

using namespace std::chrono_literals;
using platform::os::system_tcp;
using testing::ListenerOptions;
using testing::pattern_bytes;
using testing::WinsockListener;

std::string at(std::uint16_t port, const std::string& host = "127.0.0.1") {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

platform::shell::Result print(const std::string& ip, std::uint16_t port, const std::string& data) {
  return testing::TestClient().answer(
      "print_network", {{"ip", ip}, {"port", port}, {"dataB64", testing::to_base64(data)}});
}

TEST(WinsockPrint, PrinterReceivesEveryByteOverIpv4AndIpv6) {
  for (const std::string host : {"127.0.0.1", "::1"}) {
    ListenerOptions o;
    o.address = host;
    WinsockListener l(o);
    const std::string data = pattern_bytes(3 * 1024 * 1024 + 17);
    EXPECT_EQ(print(host, l.port(), data), platform::shell::Result(nullptr)) << host;
    EXPECT_TRUE(delivered_whole(l, data)) << host;
  }
}

// A printer that talks first and reads late: its unread bytes must not turn the close into a
// reset that drops the tail still queued for sending.
TEST(WinsockPrint, PrinterThatRepliesBeforeReadingStillGetsEveryByte) {
  ListenerOptions o;
  o.reply = std::string(100, '\x10');
  o.read_delay = 300ms;
  WinsockListener l(o);
  const std::string data = pattern_bytes(32 * 1024 * 1024);
  EXPECT_EQ(print("127.0.0.1", l.port(), data), platform::shell::Result(nullptr));
  EXPECT_TRUE(delivered_whole(l, data));
}

// A printer that takes the whole job into its buffer at once and talks while it reads it: the
// close must wait for it, or its status bytes reset the connection and the tail is lost.
TEST(WinsockPrint, ChattyPrinterThatAcknowledgesBeforeItReadsGetsEveryByte) {
  ListenerOptions o;
  o.chatter = 5ms;
  o.read_chunk = 16 * 1024;
  o.read_pause = 10ms;
  o.receive_buffer = 4 * 1024 * 1024;
  WinsockListener l(o);
  const std::string data = pattern_bytes(1024 * 1024);
  EXPECT_EQ(print("127.0.0.1", l.port(), data), platform::shell::Result(nullptr));
  EXPECT_TRUE(delivered_whole(l, data));
}

TEST(WinsockPrint, EmptyDataConnectsAndClosesInOrder) {
  WinsockListener l;
  EXPECT_EQ(print("localhost", l.port(), ""), platform::shell::Result(nullptr));
  EXPECT_TRUE(delivered_whole(l, ""));
}

TEST(WinsockPrint, ConnectFailuresNameTheAddressOnly) {
  std::uint16_t port;
  {
    WinsockListener closed;
    port = closed.port();
  }
  EXPECT_EQ(print("127.0.0.1", port, "x"),
            platform::shell::Result(std::unexpected(
                "Yazıcıya bağlanılamadı (127.0.0.1:" + std::to_string(port) + ")")));
}

// A listener whose accept queue is full never completes the handshake.
TEST(WinsockPrint, SilentPrinterFailsAfterTheFourSecondConnectTimeOut) {
  ListenerOptions o;
  o.accept = false;
  WinsockListener l(o);
  l.fill_queue();
  const auto a = system_tcp().parse_address(at(l.port()));
  ASSERT_TRUE(a);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(system_tcp().connect(*a, 600ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 550ms);

  start = std::chrono::steady_clock::now();
  EXPECT_EQ(print("127.0.0.1", l.port(), "x"),
            platform::shell::Result(std::unexpected(
                "Yazıcıya bağlanılamadı (127.0.0.1:" + std::to_string(l.port()) + ")")));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 3900ms);
}

// The peer reads only after 5 s: a send that fails before then was ended by the time-out.
TEST(WinsockSend, SendTimeOutEndsAStalledSend) {
  ListenerOptions o;
  o.read_delay = 5s;
  WinsockListener l(o);
  const auto a = system_tcp().parse_address(at(l.port()));
  auto c = system_tcp().connect(*a, 2s);
  ASSERT_TRUE(c) << c.error();
  ASSERT_TRUE((*c)->set_send_timeout(500ms));
  const std::string data(64 * 1024 * 1024, 'x');
  const auto start = std::chrono::steady_clock::now();
  const auto sent = (*c)->send_all(data);
  ASSERT_FALSE(sent);
  EXPECT_FALSE(sent.error().empty());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 450ms);
  EXPECT_TRUE((*c)->close());  // after a failed send nothing waits for the peer
}

}  // namespace
}  // namespace velundar
