#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace velundar {

// The stored server address: sunucu.txt, trimmed, trailing "/" removed, kept only when it starts
// with "http://" or "https://". Read anew at every call; nothing on any failure.
std::optional<std::string> read_server_address();

// Appends "[{unix seconds}] {message}\n" to istemci.log; never fails visibly.
void append_client_log(std::string_view message);

}  // namespace velundar
