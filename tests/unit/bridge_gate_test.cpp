#include "bridge_gate.hpp"

#include <gtest/gtest.h>

namespace platform::shell::webkitgtk {
namespace {

constexpr const char* kPage = "http://localhost/giris";

TEST(FreshSecret, IsLongHexAndNeverRepeats) {
  const std::string a = fresh_secret(), b = fresh_secret();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

TEST(OriginOf, MakesThePortExplicit) {
  EXPECT_EQ(origin_of("http://LocalHost/a?b#c"), "http://localhost:80");
  EXPECT_EQ(origin_of("https://kasa.velundar.com.tr/giris"), "https://kasa.velundar.com.tr:443");
  EXPECT_EQ(origin_of("http://localhost:8080/x"), "http://localhost:8080");
  EXPECT_EQ(origin_of("velundar://localhost/"), "velundar://localhost:");
  EXPECT_EQ(origin_of("not a url"), std::nullopt);
  // What the web view keeps unescaped in a page URL still gives the page its origin.
  EXPECT_EQ(origin_of("http://localhost/boru/giris?f=a|b^c{d}`e#[x]"), "http://localhost:80");
  EXPECT_EQ(origin_of("https://KASA.velundar.com.tr:443/şube"), "https://kasa.velundar.com.tr:443");
}

struct Loaded {
  BridgeGate gate;
  std::string secret;
  explicit Loaded(const char* url = kPage) {
    gate.issue();  // an earlier script, never committed
    secret = gate.issue();
    gate.load_started();
    gate.committed(url);
  }
};

TEST(BridgeGate, AcceptsOnlyTheCommittedDocumentsSecret) {
  Loaded page;
  EXPECT_FALSE(page.gate.accept(std::string(64, '0'), kPage));
  EXPECT_TRUE(page.gate.accept(page.secret, kPage));
  EXPECT_EQ(page.gate.document_secret(), page.secret);
  EXPECT_TRUE(page.gate.accept(page.secret, "http://localhost/giris#pushed"));
}

TEST(BridgeGate, OnceUsedTheOtherIssuedSecretsStopWorking) {
  BridgeGate gate;
  const std::string first = gate.issue();
  const std::string second = gate.issue();
  gate.load_started();
  gate.committed(kPage);
  EXPECT_TRUE(gate.accept(second, kPage));
  EXPECT_FALSE(gate.accept(first, kPage));
}

TEST(BridgeGate, NothingBeforeTheFirstCommit) {
  BridgeGate gate;
  const std::string s = gate.issue();
  EXPECT_FALSE(gate.accept(s, kPage));
}

TEST(BridgeGate, APageThatNavigatedAwayIsDropped) {
  Loaded page;
  ASSERT_TRUE(page.gate.accept(page.secret, kPage));
  const std::string next = page.gate.issue();
  page.gate.load_started();
  // While the next page loads, the view already shows its URL: the old page must not speak.
  EXPECT_FALSE(page.gate.accept(page.secret, "http://127.0.0.2/giris"));
  EXPECT_FALSE(page.gate.accept(page.secret, kPage));
  page.gate.committed("http://127.0.0.2/giris");
  EXPECT_FALSE(page.gate.accept(page.secret, "http://127.0.0.2/giris"));
  EXPECT_TRUE(page.gate.accept(next, "http://127.0.0.2/giris"));
}

TEST(BridgeGate, AFailedLoadLeavesTheOldPageItsBridge) {
  Loaded page;
  page.gate.issue();
  page.gate.load_started();
  page.gate.load_failed();
  EXPECT_TRUE(page.gate.accept(page.secret, kPage));
}

TEST(BridgeGate, ADifferentOriginThanTheCommittedOneIsDropped) {
  Loaded page;
  // e.g. a load asked for by the shell whose start has not been reported yet
  EXPECT_FALSE(page.gate.accept(page.secret, "https://kasa.velundar.com.tr/giris"));
  EXPECT_TRUE(page.gate.accept(page.secret, kPage));
}

}  // namespace
}  // namespace platform::shell::webkitgtk
