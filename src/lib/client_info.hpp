#pragma once
#include <string>

#include "platform/shell/invoke.hpp"

namespace velundar {

struct ClientInfo {
  std::string version;
  std::string hostname;
  std::string os;
};

boost::json::value to_json(const ClientInfo& info);  // keys "version", "hostname", "os"

// Version, machine name (COMPUTERNAME, else HOSTNAME, else "kasa") and "windows".
platform::shell::Result client_info();

// Switches the window into or out of full screen and answers the new state.
platform::shell::Result toggle_fullscreen(platform::shell::Window& window);

}  // namespace velundar
