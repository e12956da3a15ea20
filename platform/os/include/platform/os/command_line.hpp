#pragma once
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace platform::os {

// One argument in the standard Windows quoting, which the C runtime and CommandLineToArgvW read
// back as exactly this value.
std::string quote_windows_argument(std::string_view arg);

// The whole command line: the program (quoted as a program name, which knows no escapes), then
// each argument. Fails for a program name holding a quote or any text holding a NUL, which no
// command line can carry.
std::expected<std::string, std::string> windows_command_line(std::string_view program,
                                                             const std::vector<std::string>& args);

}  // namespace platform::os
