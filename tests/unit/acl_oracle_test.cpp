// The capability's origin decisions against an independent URL Pattern implementation, run
// under node: the page URLs of tests/oracles/page-urls.json, every remote pattern of the table.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cstdio>
#include <filesystem>

#include "files.hpp"
#include "manifest/manifest.hpp"
#include "platform/shell/acl.hpp"

namespace platform::shell {
namespace {

namespace fs = std::filesystem;

// Holds the oracle's lockfile, urlpattern.js and page-urls.json.
const fs::path kOracles = fs::path(VELUNDAR_SOURCE_DIR) / "tests" / "oracles";

// npm ci when node_modules is missing or older than the lockfile.
bool ensure_node_modules() {
  // npm ci writes this file inside node_modules, so its time against the lockfile's shows whether
  // the install is current; errors go to ec instead of throwing.
  const fs::path stamp = kOracles / "node_modules" / ".package-lock.json";
  std::error_code ec;
  if (fs::exists(stamp, ec) &&
      fs::last_write_time(stamp, ec) >= fs::last_write_time(kOracles / "package-lock.json", ec))
    return true;
  // The path is single-quoted for the shell; output is discarded and only the exit status counts.
  const std::string cmd =
      fmt::format("cd '{}' && npm ci --no-audit --no-fund >/dev/null 2>&1", kOracles.string());
  return std::system(cmd.c_str()) == 0;
}

// Collects all of the command's standard output; a failed popen or a nonzero exit gives an empty
// string, which the test reads as the oracle not having run.
std::string run(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    if (pclose(p) != 0) out.clear();
  }
  return out;
}

TEST(UrlPatternOracle, EveryRemotePatternDecidesLikeThePolyfill) {
  ASSERT_TRUE(ensure_node_modules()) << "npm ci failed in " << kOracles;
  const ApplicationManifest m = velundar::generated_context(velundar::embedded_assets());

  // The table's own remote patterns, in the capability's order.
  std::vector<const AccessEntry*> remote;
  for (const AccessEntry& e : m.acl.allowed.at("client_info"))
    if (!e.local) remote.push_back(&e);
  // Exactly five remote patterns are expected for client_info, so a change to the table must be
  // matched here.
  ASSERT_EQ(remote.size(), 5u);
  boost::json::array pattern_texts;
  for (const auto* e : remote) pattern_texts.emplace_back(e->remote_pattern);

  const velundar::testing::TempDir dir;
  const fs::path patterns_file = dir.path / "patterns.json";
  velundar::testing::write_file(patterns_file, boost::json::serialize(pattern_texts));
  const fs::path urls_file = kOracles / "page-urls.json";
  // The oracle prints a JSON array with, per URL, an array of booleans, one per pattern in the
  // order of patterns.json.
  const std::string out =
      run(fmt::format("node '{}' '{}' '{}'", (kOracles / "urlpattern.js").string(),
                      patterns_file.string(), urls_file.string()));
  ASSERT_FALSE(out.empty()) << "the oracle did not run";

  const auto urls =
      boost::json::parse(velundar::testing::read_file(urls_file).value_or("")).as_array();
  const auto oracle = boost::json::parse(out).as_array();
  // At least 200 URLs and one answer per URL, so a cut-short run fails here instead of passing on
  // few cases.
  ASSERT_GE(urls.size(), 200u);
  ASSERT_EQ(oracle.size(), urls.size());

  std::vector<std::string> disagreements;
  std::size_t allowed = 0;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    const std::string url(urls[i].as_string());
    bool any = false;
    for (std::size_t j = 0; j < remote.size(); ++j) {
      // Each pattern is checked on its own, so a disagreement names the pattern; any records
      // whether some pattern allows the URL.
      const bool expected = oracle[i].as_array()[j].as_bool();
      any = any || expected;
      if (remote[j]->url_pattern->matches(url) != expected)
        disagreements.push_back(
            fmt::format("{} ~ {}: polyfill says {}", url, remote[j]->remote_pattern, expected));
    }
    allowed += any;
    // The full check, with the URL as origin, must pass exactly when some remote pattern matches
    // it.
    const bool passes = acl_allows(m.acl, {"client_info", "main", "main", {false, url}});
    if (passes != any)
      disagreements.push_back(fmt::format("{}: check says {}, polyfill {}", url, passes, any));
  }
  EXPECT_TRUE(disagreements.empty()) << fmt::format("{}", fmt::join(disagreements, "\n"));
  // A table that is all refusals (or all passes) would prove nothing.
  EXPECT_GT(allowed, 50u);
  // With this and the line above, over 50 URLs must be allowed and over 50 refused.
  EXPECT_LT(allowed, urls.size() - 50);
}

}  // namespace
}  // namespace platform::shell
