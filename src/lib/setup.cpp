#include "setup.hpp"

#include <boost/url/parse.hpp>

#include "client_files.hpp"

namespace velundar {

std::expected<void, std::string> setup_app(const platform::shell::AppHandle& app) {
  auto server = read_server_address();
  if (!server) return {};
  const std::string page = *server + "/giris";
  auto window = app.get_webview_window("main");
  if (!window) return {};
  auto url = boost::urls::parse_absolute_uri(page);
  if (!url) return {};
  (void)window->navigate(std::string(url->buffer()));
  return {};
}

}  // namespace velundar
