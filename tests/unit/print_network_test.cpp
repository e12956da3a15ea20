/*
 * Tests print_network against a fake TCP layer that logs each call. The order is: resolve the
 * host, connect to the first resolved address with a 4000 time-out, set a 15000 send time-out,
 * send, pause 150, then close. Each failing case makes one step fail and checks the rejection text
 * and how far the log got.
 */
#include "print_network.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes.hpp"

namespace velundar {
namespace {

using platform::os::SocketAddress;
using ::testing::ElementsAre;
using testing::Fakes;

// There are two resolved addresses; the logs show that only the first is ever tried.
const std::vector<SocketAddress> kTwoAddresses = {{{1}, "first"}, {{2}, "second"}};

TEST(PrintNetwork, SendsToTheFirstAddressThenPausesAndCloses) {
  Fakes f;
  f.tcp->resolved = kTwoAddresses;
  // A failure to set the time-out does not stop the print.
  f.tcp->timeout_error = "Protocol not available";  // ignored
  const auto r = print_network("yazici.local", 9100, "\x1b@abc", *f.tcp, *f.clock);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->is_null());
  EXPECT_THAT(f.log(), ElementsAre("resolve yazici.local:9100", "connect first 4000",
                                   "timeout 15000", "send \x1b@abc", "sleep 150", "close"));
}

TEST(PrintNetwork, RejectionTexts) {
  struct Case {
    const char* what;
    std::string ip;
    std::function<void(testing::FakeTcp&)> setup;
    std::string text;
    std::vector<std::string> log;
  } cases[] = {
      {"resolution fails",
       "yok.invalid",
       [](testing::FakeTcp& t) {
         t.resolved = std::unexpected(std::string("Name or service not known"));
       },
       "adres çözülemedi (yok.invalid:9100): Name or service not known",
       {"resolve yok.invalid:9100"}},
      {"no address",
       "::1",
       [](testing::FakeTcp& t) { t.resolved = std::vector<SocketAddress>{}; },
       "adres çözülemedi (::1:9100)",
       {"resolve ::1:9100"}},
      {"connect fails, cause left out",
       " 10.0.0.5",
       [](testing::FakeTcp& t) { t.accepting = std::set<std::string>{}; },
       "Yazıcıya bağlanılamadı ( 10.0.0.5:9100)",
       {"resolve  10.0.0.5:9100", "connect first 4000"}},
      {"write fails: closed at once, no pause",
       "10.0.0.5",
       [](testing::FakeTcp& t) { t.send_error = "Broken pipe"; },
       "yazma hatası: Broken pipe",
       {"resolve 10.0.0.5:9100", "connect first 4000", "timeout 15000", "send x", "close"}},
      {"the printer never took the tail",
       "10.0.0.5",
       [](testing::FakeTcp& t) { t.close_error = "1024 bayt 15 saniye içinde teslim edilemedi"; },
       "yazma hatası: 1024 bayt 15 saniye içinde teslim edilemedi",
       {"resolve 10.0.0.5:9100", "connect first 4000", "timeout 15000", "send x", "sleep 150",
        "close"}},
  };
  // A failed connect rejects at once, leaving out its cause and keeping the host as given, leading
  // space included. A failed send closes without the 150 pause. A close error after the pause is
  // reported as a write error.
  for (const auto& c : cases) {
    Fakes f;
    f.tcp->resolved = kTwoAddresses;
    c.setup(*f.tcp);
    const auto r = print_network(c.ip, 9100, "x", *f.tcp, *f.clock);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.text) << c.what;
    EXPECT_EQ(f.log(), c.log) << c.what;
  }
}

}  // namespace
}  // namespace velundar
