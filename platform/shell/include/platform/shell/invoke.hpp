#pragma once
#include <atomic>
#include <boost/json.hpp>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/acl.hpp"
#include "platform/shell/app_handle.hpp"
#include "platform/shell/window.hpp"

namespace platform::shell {

// The answer channel of one call: the first resolve or reject is delivered, later ones are
// dropped. A channel dropped unanswered rejects the call, so no page promise waits forever.
class Answer {
 public:
  using Deliver = std::function<void(Result)>;
  explicit Answer(Deliver deliver);
  Answer() = default;

  void resolve(Json value) const { finish(std::move(value)); }
  void reject(std::string text) const { finish(std::unexpected(std::move(text))); }
  void finish(Result result) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// One page-to-native call.
struct Invoke {
  std::string command;
  boost::json::object args;
  std::string webview_label;
  std::shared_ptr<Window> window;  // the window holding the calling web view
  CallerOrigin origin;
  Answer answer;
  AppHandle app;
};

// Argument extraction with the bridge's texts:
//   "invalid args `{key}` for command `{command}`: {description}"
std::expected<std::string, std::string> arg_string(const Invoke& call, std::string_view key);
std::expected<std::uint16_t, std::string> arg_u16(const Invoke& call, std::string_view key);
std::expected<std::optional<std::string>, std::string> arg_optional_string(const Invoke& call,
                                                                           std::string_view key);

}  // namespace platform::shell
