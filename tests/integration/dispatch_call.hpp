#pragma once
// Runs one command through the native command handler and returns its answer.
#include <optional>
#include <string>

#include "command_handler.hpp"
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
inline std::string to_base64(std::string_view bytes) {
  static constexpr char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += abc[(v >> s) & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    out += rest == 2 ? abc[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace velundar::testing
