/*
 * Turns "host:port" text into a host string and port number, and from that into a literal IPv4 or
 * IPv6 address with its bytes and port. parse_numeric_address runs split_host_port first, then
 * parses the host as a numeric address only, so host names are refused.
 */
#include "platform/os/address.hpp"

#include <algorithm>
#include <boost/url/ipv4_address.hpp>
#include <boost/url/ipv6_address.hpp>
#include <charconv>

namespace platform::os {

std::optional<HostPort> split_host_port(std::string_view text) {
  // The last colon splits, so "[::1]:80" gives host "[::1]" and port "80"; unbracketed "::1:80"
  // also splits there, but parse_numeric_address then refuses host "::1" as IPv4.
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  // The system calls would read the host only up to a NUL and reach another one than the text
  // names.
  if (host.find('\0') != std::string_view::npos) return std::nullopt;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  // At most five digits keeps from_chars inside an unsigned; "65536" passes the digit check and is
  // refused by the range check below.
  if (port.empty() || port.size() > 5) return std::nullopt;
  if (!std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  unsigned value = 0;
  std::from_chars(port.data(), port.data() + port.size(), value);
  if (value > 65535) return std::nullopt;
  return HostPort{std::string(host), static_cast<std::uint16_t>(value)};
}

std::optional<NumericAddress> parse_numeric_address(std::string_view host_port) {
  const auto hp = split_host_port(host_port);
  if (!hp) return std::nullopt;
  NumericAddress out;
  out.port = hp->port;
  // Brackets say IPv6; without them only IPv4 is taken.
  if (host_port.starts_with('[')) {
    const auto v6 = boost::urls::parse_ipv6_address(hp->host);
    if (!v6) return std::nullopt;
    out.v6 = true;
    out.bytes = v6->to_bytes();
  } else {
    const auto v4 = boost::urls::parse_ipv4_address(hp->host);
    if (!v4) return std::nullopt;
    const auto b = v4->to_bytes();
    // The four IPv4 bytes fill the front of out.bytes; the rest keep the value NumericAddress
    // gives them.
    std::copy(b.begin(), b.end(), out.bytes.begin());
  }
  return out;
}

}  // namespace platform::os
