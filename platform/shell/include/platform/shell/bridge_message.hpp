#pragma once
#include <boost/json.hpp>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/app_handle.hpp"

namespace platform::shell {

// How deep the arguments of a call may nest, the arguments object itself being level 1.
inline constexpr std::size_t kMaxArgsDepth = 64;

struct PageCall {
  std::string command;
  boost::json::object args;
};

// A message of the page API as read: the secret it carries, and the call or the text that says
// what is wrong with it (answered once the secret has been checked).
struct PageMessage {
  std::string secret;
  std::expected<PageCall, std::string> call;
};

// Reads the text the page API sends: {"secret": text, "cmd": text, "args": object} and nothing
// else. Lone UTF-16 surrogates in escapes read as U+FFFD, as the web platform converts them.
// Nothing for a text that carries no secret to check: such a message is dropped unanswered.
std::optional<PageMessage> read_page_message(std::string_view text);

// What the page API gets back for a call: {"ok":true,"value":...} or {"ok":false,"error":"..."}.
std::string answer_text(const Result& result);

// What the page API's receiver gets for an event: {"secret":...,"event":...,"payload":...}.
std::string event_text(std::string_view secret, std::string_view event, const Json& payload);

}  // namespace platform::shell
