/*
 * Builds the JSON description of this client, and flips a window's full-screen state, answering
 * the state it switched to.
 */
#include "client_info.hpp"

#include "platform/os/env.hpp"
#include "velundar/product.hpp"

namespace velundar {

boost::json::value to_json(const ClientInfo& info) {
  boost::json::object o;
  o["version"] = info.version;
  o["hostname"] = info.hostname;
  o["os"] = info.os;
  return o;
}

platform::shell::Result client_info() {
  ClientInfo info;
  info.version = std::string(product::version);
  if (auto v = platform::os::env_var("COMPUTERNAME"))
    info.hostname = *v;
  else if (auto h = platform::os::env_var("HOSTNAME"))
    info.hostname = *h;
  else
    info.hostname = "kasa";
  info.os = "windows";
  return to_json(info);
}

platform::shell::Result toggle_fullscreen(platform::shell::Window& window) {
  auto now = window.is_fullscreen();
  // If the current state cannot be read, the window is left untouched and no set is tried.
  if (!now) return std::unexpected(now.error());
  if (auto set = window.set_fullscreen(!*now); !set) return std::unexpected(set.error());
  // The answer is the new state, e.g. true when the window was not full screen before.
  return !*now;
}

}  // namespace velundar
