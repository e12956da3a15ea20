#pragma once
// The cases of the update facility's HTTP clients (libcurl on Linux, WinHTTP on Windows): the
// rules the tests transfer under and what a case must show.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/updater/http.hpp"

namespace velundar::testing {

struct TransferCase {
  const char* name;
  std::string url;
  platform::updater::TransferRules rules;
  const char* says;  // nullptr: the whole file arrives
};

inline platform::updater::TransferRules test_rules(std::uint64_t max_body = 1 << 20,
                                                   bool allow_http = true) {
  using namespace std::chrono_literals;
  platform::updater::TransferRules r;
  r.max_body = max_body;
  r.allow_http = allow_http;
  r.stall_window = 1500ms;  // shorter than the product's 30 s, same rule
  r.connect_timeout = 1500ms;
  return r;
}

// The case through the client: the whole file with its length, or the failure it names with no
// more of the body than the rules allow (none of a refusal's).
inline void check_transfer(platform::updater::HttpClient& client, const TransferCase& c,
                           const std::string& whole) {
  std::string body;
  auto r = client.get(c.url, c.rules, [&](std::string_view piece) {
    body.append(piece);
    return true;
  });
  if (!c.says) {
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
    EXPECT_EQ(r->status, 200) << c.name;
    EXPECT_EQ(r->content_length, std::optional<std::uint64_t>(whole.size())) << c.name;
    EXPECT_EQ(body.size(), whole.size()) << c.name;
    EXPECT_TRUE(body == whole) << c.name;
    return;
  }
  ASSERT_FALSE(r.has_value()) << c.name;
  EXPECT_NE(r.error().find(c.says), std::string::npos) << c.name << ": " << r.error();
  EXPECT_LE(body.size(), c.rules.max_body) << c.name;
  if (std::string_view(c.says).find("durum koduyla") != std::string_view::npos) {
    EXPECT_TRUE(body.empty()) << c.name;  // a refusal's body is not the document
  }
}

}  // namespace velundar::testing
