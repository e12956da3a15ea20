#pragma once
#include <string>
#include <string_view>

namespace platform::shell::webkitgtk {

// Name of the script message handler the page posts to.
inline constexpr const char* kMessageHandler = "velundar";

// The shell's page API, window.__VELUNDAR__, with the document's secret in its closure.
std::string shell_api_script(std::string_view secret);

// Body run in the page to hand an event to its listeners; arguments s, e, p.
inline constexpr const char* kDispatchBody =
    "var v = window.__VELUNDAR__; if (v) v.__dispatch(s, e, p);";

}  // namespace platform::shell::webkitgtk
