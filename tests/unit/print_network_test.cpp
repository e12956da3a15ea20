#include "print_network.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velundar {
namespace {

using namespace std::chrono_literals;
using platform::os::SocketAddress;
using platform::os::TcpConnection;
using ::testing::_;
using ::testing::ElementsAre;
using ::testing::Return;

// Records every step in one log so the order shows.
struct FakeConnection final : TcpConnection {
  std::vector<std::string>& log;
  std::optional<std::string> send_error, timeout_error, close_error;
  explicit FakeConnection(std::vector<std::string>& l) : log(l) {}
  std::expected<void, std::string> set_send_timeout(std::chrono::milliseconds t) override {
    log.push_back("timeout " + std::to_string(t.count()));
    if (timeout_error) return std::unexpected(*timeout_error);
    return {};
  }
  std::expected<void, std::string> send_all(std::string_view bytes) override {
    log.push_back("send " + std::string(bytes));
    if (send_error) return std::unexpected(*send_error);
    return {};
  }
  std::expected<void, std::string> close() override {
    log.push_back("close");
    if (close_error) return std::unexpected(*close_error);
    return {};
  }
};

struct FakeTcp final : platform::os::Tcp {
  std::vector<std::string> log;
  std::expected<std::vector<SocketAddress>, std::string> resolved =
      std::vector<SocketAddress>{{{1}, "first"}, {{2}, "second"}};
  bool refuse = false;
  std::optional<std::string> send_error, timeout_error, close_error;

  std::expected<std::vector<SocketAddress>, std::string> resolve(const std::string& t) override {
    log.push_back("resolve " + t);
    return resolved;
  }
  std::optional<SocketAddress> parse_address(const std::string&) override { return {}; }
  std::expected<std::unique_ptr<TcpConnection>, std::string> connect(
      const SocketAddress& a, std::chrono::milliseconds t) override {
    log.push_back("connect " + a.text + " " + std::to_string(t.count()));
    if (refuse) return std::unexpected(std::string("Connection refused"));
    auto c = std::make_unique<FakeConnection>(log);
    c->send_error = send_error;
    c->timeout_error = timeout_error;
    c->close_error = close_error;
    return c;
  }
};

TEST(PrintNetwork, SendsToTheFirstAddressThenPausesAndCloses) {
  FakeTcp tcp;
  tcp.timeout_error = "Protocol not available";  // ignored
  const auto start = std::chrono::steady_clock::now();
  const auto r = print_network("yazici.local", 9100, "\x1b@abc", tcp);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->is_null());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
  EXPECT_THAT(tcp.log, ElementsAre("resolve yazici.local:9100", "connect first 4000",
                                   "timeout 15000", "send \x1b@abc", "close"));
}

TEST(PrintNetwork, RejectionTexts) {
  struct Case {
    const char* what;
    std::string ip;
    std::function<void(FakeTcp&)> setup;
    std::string text;
    std::vector<std::string> log;
  } cases[] = {
      {"resolution fails",
       "yok.invalid",
       [](FakeTcp& t) { t.resolved = std::unexpected(std::string("Name or service not known")); },
       "adres çözülemedi (yok.invalid:9100): Name or service not known",
       {"resolve yok.invalid:9100"}},
      {"no address",
       "::1",
       [](FakeTcp& t) { t.resolved = std::vector<SocketAddress>{}; },
       "adres çözülemedi (::1:9100)",
       {"resolve ::1:9100"}},
      {"connect fails, cause left out",
       " 10.0.0.5",
       [](FakeTcp& t) { t.refuse = true; },
       "Yazıcıya bağlanılamadı ( 10.0.0.5:9100)",
       {"resolve  10.0.0.5:9100", "connect first 4000"}},
      {"write fails: closed at once",
       "10.0.0.5",
       [](FakeTcp& t) { t.send_error = "Broken pipe"; },
       "yazma hatası: Broken pipe",
       {"resolve 10.0.0.5:9100", "connect first 4000", "timeout 15000", "send x", "close"}},
      {"the printer never took the tail",
       "10.0.0.5",
       [](FakeTcp& t) { t.close_error = "1024 bayt 15 saniye içinde teslim edilemedi"; },
       "yazma hatası: 1024 bayt 15 saniye içinde teslim edilemedi",
       {"resolve 10.0.0.5:9100", "connect first 4000", "timeout 15000", "send x", "close"}},
  };
  for (const auto& c : cases) {
    FakeTcp tcp;
    c.setup(tcp);
    const auto r = print_network(c.ip, 9100, "x", tcp);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.text) << c.what;
    EXPECT_EQ(tcp.log, c.log) << c.what;
  }
}

}  // namespace
}  // namespace velundar
