#pragma once
#include <boost/json.hpp>
#include <future>
#include <memory>

#include "command_handler.hpp"
#include "headless.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/invoke.hpp"

namespace velundar::testing {

struct Dispatched {
  bool handled = false;
  std::future<platform::shell::Result> answer;
  platform::shell::Answer channel;  // kept open, so only the handler can answer
};

// A headless application whose runtime runs the tasks of the calls below.
inline platform::shell::AppHandle test_app() {
  static auto app = [] {
    platform::shell::Builder builder;
    builder.backend(std::make_unique<platform::shell::headless::HeadlessBackend>());
    return std::make_unique<platform::shell::App>(
        std::move(*builder.build(platform::shell::ApplicationManifest{})));
  }();
  return app->handle();
}

// Hands one call straight to the command handler, as the bridge does after the capability check.
inline Dispatched dispatch(std::string command, std::string_view args_json = "{}",
                           std::shared_ptr<platform::shell::Window> window = nullptr) {
  auto promise = std::make_shared<std::promise<platform::shell::Result>>();
  Dispatched d;
  d.answer = promise->get_future();
  platform::shell::Invoke call;
  call.command = std::move(command);
  call.args = boost::json::parse(args_json).as_object();
  call.window = std::move(window);
  call.webview_label = "main";
  call.origin = {true, ""};
  call.app = test_app();
  call.answer = platform::shell::Answer(
      [promise](platform::shell::Result r) { promise->set_value(std::move(r)); });
  d.channel = call.answer;
  d.handled = dispatch_native_command(call);
  return d;
}

inline bool ready(const std::future<platform::shell::Result>& f) {
  return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace velundar::testing
