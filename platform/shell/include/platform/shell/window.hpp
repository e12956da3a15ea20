#pragma once
#include <expected>
#include <string>

namespace platform::shell {

// One window of the shell with its web view. Called on the event-loop thread only.
class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  virtual std::expected<bool, std::string> is_fullscreen() = 0;
  virtual std::expected<void, std::string> set_fullscreen(bool on) = 0;
  // Asks the web view to load the URL; the load itself completes later.
  virtual std::expected<void, std::string> navigate(const std::string& url) = 0;
  virtual std::string url() = 0;  // the page the web view shows or is loading
};

}  // namespace platform::shell
