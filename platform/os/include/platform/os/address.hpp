#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::os {

// "host:port" text, split at its last colon; a host in brackets loses them. The port is one to
// five decimal digits, at most 65535. The host is not looked at, except that it holds no NUL.
struct HostPort {
  std::string host;
  std::uint16_t port = 0;
};
std::optional<HostPort> split_host_port(std::string_view text);

// An address written as numbers, in the strict forms only: "a.b.c.d:port" (four decimal parts,
// 0 to 255, no leading zeros) or "[v6]:port". The resolver's numeric mode would also take
// inet_aton's octal and short forms and send a probe somewhere else than the text says.
struct NumericAddress {
  bool v6 = false;
  std::array<unsigned char, 16> bytes{};  // network order; the first four for IPv4
  std::uint16_t port = 0;
};
std::optional<NumericAddress> parse_numeric_address(std::string_view host_port);

}  // namespace platform::os
