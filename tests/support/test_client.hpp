#pragma once
// The client as start-up builds it, on the headless backend, with the system services or fakes
// handed in; calls go to its command handler as the bridge passes them on after the capability
// check.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <future>
#include <memory>

#include "command_handler.hpp"
#include "fake_update_services.hpp"
#include "headless.hpp"
#include "manifest/manifest.hpp"
#include "run.hpp"

namespace velundar::testing {

struct NativeCall {
  bool handled = false;
  std::future<platform::shell::Result> answer;
  platform::shell::Answer channel;  // kept open, so only the handler can answer

  bool answered() const {
    return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }
};

class TestClient {
 public:
  // The update checks that the setup step starts never leave the machine.
  explicit TestClient(Services services = system_services(),
                      std::shared_ptr<OfflineHttp> http = std::make_shared<OfflineHttp>()) {
    auto backend = std::make_unique<platform::shell::headless::HeadlessBackend>();
    backend_ = backend.get();
    auto app = app_builder(std::move(services), offline_services(std::move(http)))
                   .backend(std::move(backend))
                   .build(generated_context(embedded_assets()));
    if (!app) throw std::runtime_error(app.error());
    app_ = std::make_unique<platform::shell::App>(std::move(*app));
  }

  platform::shell::App& app() { return *app_; }
  platform::shell::headless::HeadlessBackend& backend() { return *backend_; }

  NativeCall call(std::string command, boost::json::object args = {},
                  std::shared_ptr<platform::shell::Window> window = nullptr) {
    auto promise = std::make_shared<std::promise<platform::shell::Result>>();
    NativeCall c;
    c.answer = promise->get_future();
    platform::shell::Invoke invoke;
    invoke.command = std::move(command);
    invoke.args = std::move(args);
    invoke.window = std::move(window);
    invoke.webview_label = "main";
    invoke.origin = {true, ""};
    invoke.app = app_->handle();
    invoke.answer = platform::shell::Answer(
        [promise](platform::shell::Result r) { promise->set_value(std::move(r)); });
    c.channel = invoke.answer;
    c.handled = dispatch_native_command(invoke);
    return c;
  }

  // The answer of a command that answers before the handler returns.
  platform::shell::Result answer(std::string command, boost::json::object args = {}) {
    auto c = call(command, std::move(args));
    EXPECT_TRUE(c.handled) << command;
    if (!c.answered()) {
      ADD_FAILURE() << command << " did not answer at once";
      return std::unexpected(std::string("no answer"));
    }
    return c.answer.get();
  }

 private:
  platform::shell::headless::HeadlessBackend* backend_ = nullptr;
  std::unique_ptr<platform::shell::App> app_;
};

}  // namespace velundar::testing
