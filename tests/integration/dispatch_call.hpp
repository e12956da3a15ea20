#pragma once
// Runs one command through the native command handler and returns its answer.
#include <optional>
#include <string>

#include "command_handler.hpp"
#include "encode_base64.hpp"
#include "platform/shell/invoke.hpp"

namespace velundar::testing {

inline platform::shell::Result dispatch(const std::string& command, boost::json::object args) {
  std::optional<platform::shell::Result> got;
  platform::shell::Invoke call;
  call.command = command;
  call.args = std::move(args);
  call.answer = platform::shell::Answer([&](platform::shell::Result r) { got = std::move(r); });
  if (!dispatch_native_command(call)) return std::unexpected(std::string("not handled"));
  if (!got) return std::unexpected(std::string("no answer"));
  return *got;
}

// Standard base64 of the bytes, so the test does not lean on the decoder under test.
inline std::string to_base64(std::string_view bytes) { return base64(std::string(bytes)); }

}  // namespace velundar::testing
