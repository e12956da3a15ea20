#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace platform::shell {

// The shell's page API, window.__VELUNDAR__, with the document's secret in its closure.
// `transport` is the backend's script expression for a function that sends one message text
// and returns a Promise of the answer text (or null where the document has none). Events come
// in through window.__VELUNDAR__.__receive(text).
std::string page_api_script(std::string_view secret, std::string_view transport);

// The secret a page API script was made with: what a document that runs it holds.
std::optional<std::string> page_api_secret(std::string_view script);

}  // namespace platform::shell
