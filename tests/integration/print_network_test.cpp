#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <cstdio>
#include <cstdlib>

#include "encode_base64.hpp"
#include "loopback_listener.hpp"
#include "test_client.hpp"

namespace velundar {
namespace {

using namespace std::chrono_literals;
using testing::ListenerOptions;
using testing::LoopbackListener;
using testing::pattern_bytes;
using testing::to_base64;

platform::shell::Result print(const std::string& ip, std::uint16_t port, std::string_view data) {
  return testing::TestClient().answer("print_network",
                                      {{"ip", ip}, {"port", port}, {"dataB64", to_base64(data)}});
}

TEST(PrintNetworkCommand, PrinterReceivesExactlyTheBytes) {
  const std::string receipt = "\x1b@Fi\xC5\x9F No: 42\n\x00\xFF\x1dV\x01";
  for (const std::string& data : {std::string(), receipt, pattern_bytes(2 * 1024 * 1024 + 1)}) {
    LoopbackListener printer;
    const auto r = print("127.0.0.1", printer.port(), data);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->is_null());
    EXPECT_TRUE(delivered_whole(printer, data));
  }
}

TEST(PrintNetworkCommand, IpTextIsUsedUnchanged) {
  ListenerOptions v6;
  v6.address = "::1";
  LoopbackListener printer(v6);
  ASSERT_TRUE(print("::1", printer.port(), "abc"));  // "::1:port" as the address text
  EXPECT_EQ(printer.wait_for(1).at(0).bytes, "abc");

  const auto blank = print(" 127.0.0.1", printer.port(), "x");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "adres çözülemedi ( 127.0.0.1:" + std::to_string(printer.port()) +
                               "): " + gai_strerror(EAI_NONAME));
}

// Printers that send while they take the job; nothing they send is read, and none of it may
// turn the close into a reset that throws the tail away.
TEST(PrintNetworkCommand, PrintersThatTalkGetEveryByte) {
  ListenerOptions talks_first;  // a status block, then a late start
  talks_first.reply = "\x14\x00\x00\x0f";
  talks_first.read_delay = 400ms;
  ListenerOptions slow_chatty;  // small bites with pauses, a status byte every few ms
  slow_chatty.chatter = 5ms;
  slow_chatty.read_chunk = 16 * 1024;
  slow_chatty.read_pause = 2ms;
  // Takes the whole job into its buffer at once, so everything is acknowledged long before it
  // has read it, and talks while it reads: a close then resets the connection.
  ListenerOptions buffers_then_reads = slow_chatty;
  buffers_then_reads.receive_buffer = 4 * 1024 * 1024;
  buffers_then_reads.read_pause = 10ms;
  const struct {
    const char* what;
    ListenerOptions options;
    std::size_t size;
  } cases[] = {{"talks before reading", talks_first, 32 * 1024 * 1024},
               {"slow and chatty", slow_chatty, 2 * 1024 * 1024},
               {"acknowledges before it reads", buffers_then_reads, 1024 * 1024}};
  for (const auto& c : cases) {
    LoopbackListener printer(c.options);
    const std::string data = pattern_bytes(c.size);
    const auto r = print("127.0.0.1", printer.port(), data);
    ASSERT_TRUE(r) << c.what << ": " << r.error();
    EXPECT_TRUE(delivered_whole(printer, data)) << c.what;
  }
}

// A printer that takes 1 MiB of a 2 MiB job and then no more, talking all the while; the job
// fits in the buffers, so the send ends and the close is left waiting for the tail.
ListenerOptions stalls_after_a_mebibyte() {
  ListenerOptions o;
  o.chatter = 50ms;
  o.read_limit = 1024 * 1024;
  o.receive_buffer = 64 * 1024;
  return o;
}

// What the printer never took must not pass for printed once the close has waited its 15 s.
TEST(PrintNetworkCommand, TailNotTakenByTheDeadlineIsAWriteError) {
  LoopbackListener printer(stalls_after_a_mebibyte());
  const std::string data = pattern_bytes(2 * 1024 * 1024);
  const auto start = std::chrono::steady_clock::now();
  const auto r = print("127.0.0.1", printer.port(), data);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  std::size_t undelivered = 0;
  ASSERT_EQ(std::sscanf(r.error().c_str(), "yazma hatası: %zu bayt", &undelivered), 1) << r.error();
  EXPECT_EQ(r.error(),
            fmt::format("yazma hatası: {} bayt 15 saniye içinde teslim edilemedi", undelivered));
  EXPECT_GE(took, 15s);
  const auto got = printer.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_GT(undelivered, 0u);
  EXPECT_LE(got[0].bytes.size() + undelivered, data.size());
}

// The printer gives up while the close waits for the tail: the reset is the answer, not null.
TEST(PrintNetworkCommand, ResetWhileTheTailIsWaitingIsAWriteError) {
  ListenerOptions o = stalls_after_a_mebibyte();
  o.reset_after_limit = 1s;
  LoopbackListener printer(o);
  const auto r = print("127.0.0.1", printer.port(), pattern_bytes(2 * 1024 * 1024));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::string("yazma hatası: ") + std::strerror(ECONNRESET));
}

// Runs only where no name can reach the machine's resolver (with_hosts.sh).
TEST(PrintNetworkCommand, UnknownHostName) {
  if (!std::getenv("VELUNDAR_TEST_PRIVATE_RESOLVER"))
    GTEST_SKIP() << "needs a private resolver: run through with_hosts.sh";
  const auto r = print("yok.invalid", 9100, "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            std::string("adres çözülemedi (yok.invalid:9100): ") + gai_strerror(EAI_NONAME));
}

// The resolver would read the host only up to the NUL and print to 127.0.0.1.
TEST(PrintNetworkCommand, HostWithANulIsRefusedWithoutConnecting) {
  LoopbackListener printer;
  const std::string host("127.0.0.1\0evil.example", 22);
  const auto r = print(host, printer.port(), "fis");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), fmt::format("adres çözülemedi ({}:{}): {}", host, printer.port(),
                                   gai_strerror(EAI_NONAME)));
  EXPECT_TRUE(printer.wait_for(1, 500ms).empty());
  EXPECT_EQ(printer.accepted(), 0u);
}

TEST(PrintNetworkCommand, RefusedConnection) {
  std::uint16_t port;
  {
    LoopbackListener gone;
    port = gone.port();
  }
  const auto r = print("127.0.0.1", port, "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Yazıcıya bağlanılamadı (127.0.0.1:" + std::to_string(port) + ")");
}

TEST(PrintNetworkCommand, SilentPrinterFailsAfterFourSeconds) {
  testing::SilentListener silent;
  const auto start = std::chrono::steady_clock::now();
  const auto r = print("127.0.0.1", silent.port(), "x");
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Yazıcıya bağlanılamadı (127.0.0.1:" + std::to_string(silent.port()) + ")");
  EXPECT_GE(took, 3900ms);
  EXPECT_LT(took, 10s);
}

TEST(PrintNetworkCommand, PrinterThatResetsGivesAWriteError) {
  ListenerOptions o;
  o.reset_on_data = true;
  LoopbackListener printer(o);
  const auto r = print("127.0.0.1", printer.port(), pattern_bytes(16 * 1024 * 1024));
  ASSERT_FALSE(r);
  const std::string reset = std::string("yazma hatası: ") + std::strerror(ECONNRESET);
  const std::string pipe = std::string("yazma hatası: ") + std::strerror(EPIPE);
  EXPECT_TRUE(r.error() == reset || r.error() == pipe) << r.error();
}

// Runs only inside a mount namespace whose /etc/hosts gives the name two addresses
// (with_hosts.sh); the libc resolver itself says which comes first.
TEST(PrintNetworkCommand, HostNameGoesToItsFirstAddressOnly) {
  const char* name = std::getenv("VELUNDAR_TEST_HOST_NAME");
  if (!name) GTEST_SKIP() << "needs a private /etc/hosts: run through with_hosts.sh";
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  ASSERT_EQ(getaddrinfo(name, "9100", &hints, &list), 0);
  std::vector<std::string> order;
  for (auto* ai = list; ai; ai = ai->ai_next) {
    char host[NI_MAXHOST];
    getnameinfo(ai->ai_addr, ai->ai_addrlen, host, sizeof host, nullptr, 0, NI_NUMERICHOST);
    order.push_back(host);
  }
  freeaddrinfo(list);
  ASSERT_EQ(order.size(), 2u);

  for (const bool first_listens : {true, false}) {
    ListenerOptions lo;
    lo.address = order[first_listens ? 0 : 1];
    LoopbackListener only(lo);
    const auto r = print(name, only.port(), "fis");
    if (first_listens) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(only.wait_for(1).at(0).bytes, "fis");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), fmt::format("Yazıcıya bağlanılamadı ({}:{})", name, only.port()));
      EXPECT_EQ(only.accepted(), 0u);
    }
  }
}

}  // namespace
}  // namespace velundar
