#pragma once
#include <boost/json.hpp>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>

#include "platform/shell/window.hpp"

namespace platform::shell {

using Json = boost::json::value;
using Result = std::expected<Json, std::string>;

struct ApplicationManifest;
class AppCore;
class Runtime;
class Plugin;

// Shareable reference to the running application; safe to copy to any thread.
class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  template <class T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(state_of(typeid(T)));
  }
  const ApplicationManifest& manifest() const;
  Runtime& runtime() const;
  // The registered plugin of that name, or nothing.
  std::shared_ptr<Plugin> plugin(std::string_view name) const;

  // Sends an event to every listener of every web view; callable from any thread.
  std::expected<void, std::string> emit(std::string_view event, const Json& payload) const;
  // Sends an event to the listeners of one web view label.
  std::expected<void, std::string> emit_to(std::string_view target, std::string_view event,
                                           const Json& payload) const;
  // Runs the function on the event-loop thread (at once when already there).
  void run_on_main(std::move_only_function<void()> fn) const;
  // The window labelled so, when it holds a web view of that label. Event-loop thread only.
  std::shared_ptr<Window> get_webview_window(std::string_view label) const;

  void exit(int code) const;
  [[noreturn]] void restart() const;

  explicit operator bool() const { return core_ != nullptr; }

 private:
  std::shared_ptr<void> state_of(std::type_index type) const;
  std::expected<void, std::string> send_event(std::optional<std::string> target,
                                              std::string_view event, const Json& payload) const;
  std::shared_ptr<AppCore> core_;
};

}  // namespace platform::shell
