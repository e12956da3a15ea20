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
  void exit(int) override {}
  void post(std::move_only_function<void()>) override {}
  bool on_main_thread() const override { return true; }
  void set_page_scripts(std::string_view, const std::vector<std::string>&) override {}
  std::string page_transport() const override { return "null"; }
  void send_to_page(std::string_view, std::string) override {}
  std::shared_ptr<Window> window(std::string_view) override { return nullptr; }
  bool is_local_url(std::string_view) const override { return false; }
  bool builtin(Invoke&) override { return false; }
};

}  // namespace

std::unique_ptr<Backend> make_default_backend() { return std::make_unique<MissingWebView2>(); }

}  // namespace platform::shell
