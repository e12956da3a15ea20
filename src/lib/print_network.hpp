#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/os/clock.hpp"
#include "platform/os/tcp.hpp"
#include "platform/shell/app_handle.hpp"

namespace velundar {

inline constexpr std::chrono::milliseconds printer_connect_timeout{4000};
inline constexpr std::chrono::milliseconds printer_send_timeout{15000};
inline constexpr std::chrono::milliseconds printer_close_pause{150};

// SO_SNDTIMEO of 15000 ms on the connected socket; the caller ignores a failure.
std::expected<void, std::string> set_printer_send_timeout(platform::os::TcpConnection& connection);

// Sends the bytes unchanged over one TCP connection to ip:port (the ip text is used as given:
// a name is resolved and only its first address is tried), pausing on the clock before the
// close. Answers null once the printer has taken every byte.
platform::shell::Result print_network(const std::string& ip, std::uint16_t port,
                                      std::string_view data, platform::os::Tcp& tcp,
                                      platform::os::Clock& clock);

}  // namespace velundar
