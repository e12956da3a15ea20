// The Windows window shell. The WebView2 backend needs the WebView2 SDK and runtime, which this
// build does not have; until it exists the client starts no window and says so, through the
// same Backend interface the WebView2 backend will fill.
#include "platform/shell/app.hpp"

namespace platform::shell {
namespace {

constexpr const char* kMissing = "WebView2 pencere kabuğu bu derlemede yok";

class MissingWebView2 final : public Backend {
 public:
  std::expected<void, std::string> start(AppCore&) override {
    return std::unexpected(std::string(kMissing));
  }
  int run() override { return 101; }
  void post(std::function<void()>) override {}
  bool on_main_thread() const override { return true; }
  void emit(std::optional<std::string>, const std::string&, const Json&) override {}
  std::shared_ptr<Window> window(std::string_view) override { return nullptr; }
  bool builtin(Invoke&) override { return false; }
  void exit(int) override {}
};

}  // namespace

std::unique_ptr<Backend> make_default_backend() { return std::make_unique<MissingWebView2>(); }

}  // namespace platform::shell
