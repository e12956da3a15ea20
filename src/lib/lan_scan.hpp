#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/process.hpp"
#include "platform/os/tcp.hpp"
#include "platform/shell/invoke.hpp"

namespace velundar {

struct LanDevice {
  std::string ip;
  std::uint16_t port = 0;
  std::optional<std::string> hostname;  // never filled: written as null
};

boost::json::value to_json(const LanDevice& device);  // keys "ip", "port", "hostname"

// The first three parts of each usable address of the list (one per line; loopback, link-local
// and anything not of four dot parts skipped), without duplicates, in the order first met.
std::vector<std::string> lan_prefixes(std::string_view address_list);

// One connection attempt of 600 ms; the host's address when it was accepted.
std::optional<std::string> probe_lan_host(std::string host, std::uint16_t port,
                                          platform::os::Tcp& tcp);

// Probes hosts 1 to 254 of the prefix at once, one thread each, and reports in host order those
// that accepted. A host whose thread could not be started is not probed and not reported.
std::vector<LanDevice> scan_lan_prefix(const std::string& prefix, std::uint16_t port,
                                       platform::os::Tcp& tcp);

// Asks PowerShell for the machine's IPv4 addresses and scans each prefix in turn.
platform::shell::Result scan_lan(std::uint16_t port, platform::os::Tcp& tcp,
                                 platform::os::ProcessRunner& processes);

}  // namespace velundar
