/*
 * Tests two address helpers. split_host_port cuts text at its last colon, strips one pair of
 * enclosing brackets and accepts only a decimal port up to 65535. parse_numeric_address gives the
 * address bytes in network order, with an IPv4 or IPv6 flag and the port.
 */
#include "platform/os/address.hpp"

#include <gtest/gtest.h>

namespace platform::os {
namespace {

// The host is kept as written, spaces and unbalanced brackets included. The port must be all
// digits, and leading zeros are allowed, so "09100" gives 9100. A sign, a trailing space, an
// embedded NUL or a missing colon fails.
TEST(SplitHostPort, SplitsAtTheLastColonAndTakesDecimalPortsUpTo65535) {
  struct Case {
    std::string in;
    std::optional<std::pair<std::string, std::uint16_t>> want;
  } cases[] = {
      {"yazici.local:9100", {{"yazici.local", 9100}}},
      {"::1:631", {{"::1", 631}}},  // a bare IPv6 text: the last colon starts the port
      {"[::1]:631", {{"::1", 631}}},
      {"[::1:631", {{"[::1", 631}}},  // unbalanced brackets stay
      {" 10.0.0.5:1", {{" 10.0.0.5", 1}}},
      {":80", {{"", 80}}},
      {"h:0", {{"h", 0}}},
      {"h:65535", {{"h", 65535}}},
      {"h:09100", {{"h", 9100}}},
      {"h:65536", std::nullopt},
      {"h:123456", std::nullopt},
      {"h:", std::nullopt},
      {"h:+1", std::nullopt},
      {"h:1 ", std::nullopt},
      {"h", std::nullopt},
      {std::string("a\0b:1", 5), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = split_host_port(c.in);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.in;
    if (got) {
      EXPECT_EQ(got->host, c.want->first) << c.in;
      EXPECT_EQ(got->port, c.want->second) << c.in;
    }
  }
}

TEST(ParseNumericAddress, GivesTheBytesInNetworkOrder) {
  const auto v4 = parse_numeric_address("192.0.2.10:9100");
  ASSERT_TRUE(v4);
  EXPECT_FALSE(v4->v6);
  EXPECT_EQ(v4->port, 9100);
  EXPECT_EQ((std::array<unsigned char, 4>{v4->bytes[0], v4->bytes[1], v4->bytes[2], v4->bytes[3]}),
            (std::array<unsigned char, 4>{192, 0, 2, 10}));

  const auto v6 = parse_numeric_address("[2001:db8::ff]:1");
  ASSERT_TRUE(v6);
  EXPECT_TRUE(v6->v6);
  // 2001:db8 fills bytes 0 to 3 and "::ff" sets only the last byte; the bytes in between stay
  // zero.
  std::array<unsigned char, 16> want{0x20, 0x01, 0x0d, 0xb8};
  want[15] = 0xff;
  EXPECT_EQ(v6->bytes, want);
}

}  // namespace
}  // namespace platform::os
