#pragma once
#include <expected>
#include <string>

#include "platform/shell/app_handle.hpp"

namespace velundar {

// The setup hook: starts the update watch task, then sends the window "main" to the stored
// server's "/giris" page. Every failure leaves the configured start page; it always reports
// success.
std::expected<void, std::string> setup_app(const platform::shell::AppHandle& app);

}  // namespace velundar
