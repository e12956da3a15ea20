#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/clock.hpp"

namespace velundar {

// The stored server address: sunucu.txt, trimmed, trailing "/" removed, kept only when it starts
// with "http://" or "https://". Read anew at every call; nothing on any failure.
std::optional<std::string> read_server_address();

// Appends "[{unix seconds}] {message}\n" to istemci.log, the time read from the clock; never
// fails visibly.
void append_client_log(std::string_view message, platform::os::Clock& clock);

}  // namespace velundar
