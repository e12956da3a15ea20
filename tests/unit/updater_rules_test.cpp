// The update facility's portable rules: versions, the version manifest, the stall watch.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "platform/updater/http.hpp"
#include "platform/updater/version_manifest.hpp"

namespace platform::updater {
namespace {

// Parses a version that must be valid. A parse failure is recorded as a test failure and yields a
// default Version, so the comparisons go on.
Version v(std::string_view text) {
  auto r = parse_version(text);
  EXPECT_TRUE(r.has_value()) << text << ": " << r.error();
  return r.value_or(Version{});
}

// 9 before 10 shows that numeric identifiers compare as numbers. 10 before 1a before a shows that
// numeric identifiers rank below alphanumeric ones, and a shorter set of identifiers ranks below a
// longer one that shares its start.
TEST(Version, PrecedenceFollowsSemVer2) {
  // In ascending order; SemVer 2.0's own examples, then numbers past 64 bits.
  const std::vector<std::string> order = {"0.1.6",
                                          "0.1.7-alpha",
                                          "0.1.7-alpha.1",
                                          "0.1.7-alpha.beta",
                                          "0.1.7-beta",
                                          "0.1.7-beta.2",
                                          "0.1.7-beta.11",
                                          "0.1.7-rc.1",
                                          "0.1.7",
                                          "v0.1.8-0",
                                          "0.1.8-9",
                                          "0.1.8-10",
                                          "0.1.8-1a",
                                          "0.1.8-a",
                                          "0.1.8",
                                          "0.1.10",
                                          "0.2.0",
                                          "1.0.0",
                                          "18446744073709551615.0.0",
                                          "18446744073709551616.0.0",
                                          "99999999999999999999999.0.0"};
  // Compares every ordered pair: the three-way result for two versions must equal the one for
  // their indices, so a string equals only itself and any pair out of order fails.
  // 18446744073709551615 is 2^64−1, and the next entries show that larger numbers still order
  // correctly.
  for (size_t i = 0; i < order.size(); ++i)
    for (size_t j = 0; j < order.size(); ++j)
      EXPECT_EQ(v(order[i]) <=> v(order[j]), i <=> j) << order[i] << " vs " << order[j];
}

TEST(Version, BuildMetadataAndTheLeadingVDoNotCount) {
  EXPECT_EQ(v("0.1.8+build.5"), v("0.1.8+other"));
  EXPECT_EQ(v("v0.1.8"), v("0.1.8"));
  EXPECT_EQ(v("1.0.0-rc.1+001"), v("1.0.0-rc.1"));
  // Pre-release identifiers are kept as split on dots, and the build metadata after + is dropped.
  EXPECT_EQ(v("1.2.3-x.7.z.92+exp.sha.5114f85").pre_release,
            (std::vector<std::string>{"x", "7", "z", "92"}));
}

TEST(Version, RefusesTextsOutsideTheGrammarAndSaysWhy) {
  const struct {
    const char* text;
    const char* says;
  } cases[] = {
      {"", "üç sayıdan"},
      {"v", "üç sayıdan"},
      {"1.2", "üç sayıdan"},
      {"1.2.3.4", "üç sayıdan"},
      {"01.2.3", "başında sıfır"},
      {"1.02.3", "başında sıfır"},
      {"1.2.3-01", "başında sıfır"},
      {"1.2.x", "bir sayı değil"},
      {"1..3", "bir sayı değil"},
      {"-1.2.3", "üç sayıdan"},
      {" 1.2.3", "bir sayı değil"},
      {"1.2.3-", "boş bir parça"},
      {"1.2.3+", "boş bir parça"},
      {"1.2.3-a..b", "boş bir parça"},
      {"1.2.3-a_b", "geçersiz karakter"},
      {"1.2.3+ş", "geçersiz karakter"},
      {"V1.2.3", "bir sayı değil"},
      {"vv1.2.3", "bir sayı değil"},
  };
  // Each case checks only a fragment of the error text, so the wording around it may change.
  for (const auto& c : cases) {
    auto r = parse_version(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_NE(r.error().find(c.says), std::string::npos) << c.text << ": " << r.error();
  }
  EXPECT_TRUE(parse_version("1.2.3+001").has_value());  // build numbers may start with zero
}

TEST(VersionManifest, ReadsTheEntryOfThePlatform) {
  auto r = read_version_manifest(R"({"version": "v0.1.8", "notes": "Yeni", "pub_date":
      "2026-12-01T10:00:00Z", "platforms": {"windows-x86_64": {"url": "https://w", "signature":
      "V0lO"}, "linux-x86_64": {"url": "https://l/paket", "signature": "TElO"}}})",
                                 "linux-x86_64");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->version_text, "v0.1.8");  // as written, not normalised
  EXPECT_EQ(r->version, v("0.1.8"));
  EXPECT_EQ(r->url, "https://l/paket");
  EXPECT_EQ(r->signature, "TElO");
  EXPECT_EQ(r->notes, "Yeni");
  auto bare = read_version_manifest(
      R"({"version": "0.1.8", "platforms": {"linux-x86_64": {"url": "u", "signature": "s"}}})",
      "linux-x86_64");
  ASSERT_TRUE(bare.has_value()) << bare.error();
  // notes and pub_date are optional and stay empty when absent.
  EXPECT_FALSE(bare->notes || bare->pub_date);
}

TEST(VersionManifest, NamesWhatIsMissingOrMistyped) {
  const std::string entry = R"("linux-x86_64": {"url": "u", "signature": "s"})";
  const struct {
    std::string json;
    std::string says;
  } cases[] = {
      {"", "JSON değil"},
      {"{\"version\": ", "JSON değil"},
      {"[1]", "bir JSON nesnesi değil"},
      {"{\"platforms\": {" + entry + "}}", "\"version\" yok"},
      {"{\"version\": 18, \"platforms\": {" + entry + "}}", "\"version\" bir metin değil"},
      {"{\"version\": \"0.1\", \"platforms\": {" + entry + "}}", "sürüm geçersiz"},
      {"{\"version\": \"0.1.8\"}", "\"platforms\" yok"},
      {"{\"version\": \"0.1.8\", \"platforms\": []}", "\"platforms\" bir nesne değil"},
      {R"({"version": "0.1.8", "platforms": {"windows-x86_64": {"url": "u", "signature": "s"}}})",
       "\"platforms\" içinde \"linux-x86_64\" yok"},
      {R"({"version": "0.1.8", "platforms": {"linux-x86_64": "u"}})",
       "\"linux-x86_64\" bir nesne değil"},
      {R"({"version": "0.1.8", "platforms": {"linux-x86_64": {"signature": "s"}}})",
       "\"platforms\".\"linux-x86_64\" içinde \"url\" yok"},
      {R"({"version": "0.1.8", "platforms": {"linux-x86_64": {"url": "u", "signature": 5}}})",
       "\"platforms\".\"linux-x86_64\" içinde \"signature\" bir metin değil"},
      {"{\"version\": \"0.1.8\", \"notes\": 3, \"platforms\": {" + entry + "}}",
       "\"notes\" bir metin değil"},
      {"{\"version\": \"0.1.8\", \"pub_date\": {}, \"platforms\": {" + entry + "}}",
       "\"pub_date\" bir metin değil"},
  };
  // Each malformed document fails with a message that names the missing or mistyped field by its
  // path.
  for (const auto& c : cases) {
    auto r = read_version_manifest(c.json, "linux-x86_64");
    ASSERT_FALSE(r.has_value()) << c.json;
    EXPECT_NE(r.error().find(c.says), std::string::npos) << c.json << "\n" << r.error();
  }
}

TEST(StallWatch, AbortsOnlyWhenFewerThanTheMinimumArrivedWithinTheWindow) {
  using namespace std::chrono_literals;
  // A default time point serves as the start; only offsets from it matter.
  const auto t0 = StallWatch::Clock::time_point{};
  {
    // Exactly 30 s of silence is not yet a stall; the first instant past the window is.
    StallWatch w(30s, 1024, t0);  // nothing at all
    EXPECT_FALSE(w.stalled(t0 + 30s));
    EXPECT_TRUE(w.stalled(t0 + 30s + 1ms));
  }
  {
    StallWatch w(30s, 1024, t0);  // 1,023 bytes in the first window are not enough
    w.arrived(1023, t0 + 1s);
    // At 31 s the only data is 1,023 bytes, one byte short of the minimum, so the watch has
    // stalled.
    EXPECT_TRUE(w.stalled(t0 + 31s));
  }
  {
    // A trickle of 40 bytes a second: always at least 1,200 within any 30 s.
    StallWatch w(30s, 1024, t0);
    // Each second adds 40 bytes and is checked half a second later; any 30 s window holds about 30
    // × 40 = 1,200 bytes, above 1,024.
    for (int s = 1; s <= 300; ++s) {
      w.arrived(40, t0 + std::chrono::seconds(s));
      ASSERT_FALSE(w.stalled(t0 + std::chrono::seconds(s) + 500ms)) << s;
    }
    // It stops: more than 30 s after the piece that completes the latest 1,024 bytes (26 pieces
    // back, the one of second 275), the watch fires.
    EXPECT_FALSE(w.stalled(t0 + 305s));
    // The latest 25 pieces make only 1,000 bytes, so the 26th piece back, at 275 s, is the one
    // that counts, and the stall begins just past 275 + 30 = 305 s.
    EXPECT_TRUE(w.stalled(t0 + 305s + 1ms));
  }
  {
    // Bursts: 2 KiB every 29 s pass, every 31 s do not.
    StallWatch ok(30s, 1024, t0), slow(30s, 1024, t0);
    // Each check comes just before the next burst, 29 s after the previous one, whose 2,048 bytes
    // are still inside the window; the first check at 29 s is still inside the initial window.
    for (int k = 1; k <= 10; ++k) {
      ASSERT_FALSE(ok.stalled(t0 + std::chrono::seconds(29 * k)));
      ok.arrived(2048, t0 + std::chrono::seconds(29 * k));
    }
    slow.arrived(2048, t0 + 1s);
    // The single burst at 1 s is 31 s old at 32 s, so nothing lies within the window.
    EXPECT_TRUE(slow.stalled(t0 + 32s));
  }
}

}  // namespace
}  // namespace platform::updater
