#pragma once
#include <string_view>

#include "platform/shell/app.hpp"

namespace platform::shell {

inline constexpr const char* kShellVersion = "1.0.0";

// Answers the call when it names one of the core's built-ins ("app.*", "event.*").
bool run_builtin(AppCore& core, Invoke& call);

// True for a name in one of the shell's command groups ("window.x", "menu.y", ...), whether
// or not this shell provides it.
bool is_shell_group(std::string_view command);

}  // namespace platform::shell
