#pragma once
#include <expected>
#include <string>
#include <string_view>

#include "platform/os/process.hpp"

namespace velundar {

// Runs a script with "powershell.exe -NoProfile -NonInteractive -ExecutionPolicy Bypass
// -Command <script>" and waits without a time-out. Exit code 0 gives standard output (UTF-8,
// invalid bytes as U+FFFD, untrimmed); any other gives the trimmed error output, or
// "PowerShell hata verdi" when there is none. One that a signal ended is a failure that names
// the signal.
std::expected<std::string, std::string> run_powershell(const std::string& script,
                                                       platform::os::ProcessRunner& processes);

// A value made safe to stand between '...' in a script: every single-quote character that
// PowerShell accepts (U+0027, U+2018 to U+201B) doubled.
std::string ps_single_quoted(std::string_view value);

// A value made safe to stand between "...": a backtick before every backtick, dollar sign and
// double-quote character that PowerShell accepts (U+0022, U+201C to U+201E).
std::string ps_double_quoted(std::string_view value);

}  // namespace velundar
