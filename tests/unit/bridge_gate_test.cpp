#include "platform/shell/bridge_gate.hpp"

#include <gtest/gtest.h>

namespace platform::shell {
namespace {

constexpr const char* kPage = "http://localhost/giris";
constexpr const char* kNext = "http://127.0.0.2/giris";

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

// A view whose first script was never committed, then a page loaded and committed.
struct Loaded {
  BridgeGate gate;
  std::string secret;
  explicit Loaded(const char* url = kPage) {
    gate.issue();
    secret = load(url);
  }
  // A top-level load: its secret goes into the scripts at the start, then the commit.
  std::string load(const char* url) {
    gate.load_started();
    std::string s = gate.issue();
    gate.committed(url);
    return s;
  }
};

TEST(BridgeGate, AcceptsOnlyTheCommittedDocumentsSecret) {
  Loaded page;
  EXPECT_FALSE(page.gate.accept(std::string(64, '0'), kPage));
  EXPECT_TRUE(page.gate.accept(page.secret, kPage));
  EXPECT_EQ(page.gate.document_secret(), page.secret);
  EXPECT_TRUE(page.gate.accept(page.secret, "http://localhost/giris#pushed"));
}

TEST(BridgeGate, OnceUsedTheOlderIssuedSecretsStopWorking) {
  BridgeGate gate;
  gate.load_started();
  const std::string first = gate.issue();
  const std::string second = gate.issue();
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
  page.gate.load_started();
  const std::string next = page.gate.issue();
  // While the next page loads, the view already shows its URL: the old page must not speak.
  EXPECT_FALSE(page.gate.accept(page.secret, kNext));
  EXPECT_FALSE(page.gate.accept(page.secret, kPage));
  page.gate.committed(kNext);
  EXPECT_FALSE(page.gate.accept(page.secret, kNext));
  EXPECT_TRUE(page.gate.accept(next, kNext));
}

TEST(BridgeGate, APageThatNeverSpokeLosesItsSecretWhenTheNextOneCommits) {
  Loaded page;  // never uses its secret
  const std::string next = page.load(kNext);
  EXPECT_FALSE(page.gate.accept(page.secret, kNext));
  EXPECT_TRUE(page.gate.accept(next, kNext));
}

TEST(BridgeGate, AFailedLoadLeavesTheOldPageItsBridge) {
  Loaded page;
  page.gate.load_started();
  page.gate.issue();
  page.gate.load_failed();
  EXPECT_TRUE(page.gate.accept(page.secret, kPage));
}

TEST(BridgeGate, ADifferentOriginThanTheCommittedOneIsDropped) {
  Loaded page;
  // e.g. a load asked for by the shell whose start has not been reported yet
  EXPECT_FALSE(page.gate.accept(page.secret, "https://kasa.velundar.com.tr/giris"));
  EXPECT_TRUE(page.gate.accept(page.secret, kPage));
}

TEST(BridgeGate, NoSecretOfTheComingPageIsLostHoweverOftenTheScriptsAreRenewed) {
  for (int renewals : {8, 63, 64, 500}) {
    for (bool holds_first : {true, false}) {
      SCOPED_TRACE(testing::Message() << renewals << " renewals, holds first " << holds_first);
      Loaded page;
      ASSERT_TRUE(page.gate.accept(page.secret, kPage));
      page.gate.load_started();
      std::vector<std::string> issued{page.gate.issue()};
      for (int i = 0; i < renewals; ++i) issued.push_back(page.gate.issue());
      page.gate.committed(kNext);
      // Whichever of them the new document was made with is accepted.
      EXPECT_TRUE(page.gate.accept(holds_first ? issued.front() : issued.back(), kNext));
    }
  }
}

}  // namespace
}  // namespace platform::shell
