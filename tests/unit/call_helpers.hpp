#pragma once
#include <boost/json.hpp>
#include <future>
#include <memory>

#include "command_handler.hpp"
#include "platform/shell/invoke.hpp"

namespace velundar::testing {

struct Dispatched {
  bool handled = false;
  std::future<platform::shell::Result> answer;
  platform::shell::Answer channel;  // kept open, so only the handler can answer
};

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
