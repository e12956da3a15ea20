#include "setup.hpp"

#include "client_files.hpp"
#include "platform/shell/runtime.hpp"
#include "platform/shell/url_pattern.hpp"
#include "update_watch.hpp"

namespace velundar {

std::expected<void, std::string> setup_app(const platform::shell::AppHandle& app) {
  // Started first and left to itself: it reads the server address on its own.
  app.runtime().spawn([watch = app] { update_watch_task(watch); });
  auto server = read_server_address();
  if (!server) return {};
  const std::string page = *server + "/giris";
  auto window = app.get_webview_window("main");
  if (!window) return {};
  // Parsed as the web view will parse it: a blank or a non-ASCII letter in the path is fine,
  // a blank in the host or a port out of range is not.
  if (!platform::shell::parse_web_url(page)) return {};
  (void)window->navigate(page);
  return {};
}

}  // namespace velundar
