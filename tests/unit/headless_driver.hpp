#pragma once
// The bridge tests' page on the headless backend: calls and listeners made as the page API
// makes them, through the core's whole road.
#include <memory>
#include <optional>
#include <thread>

#include "bridge_app.hpp"
#include "headless.hpp"

namespace platform::shell::testing {

class HeadlessDriver {
 public:
  HeadlessDriver() {
    auto b = std::make_unique<headless::HeadlessBackend>();
    backend_ = b.get();
    Builder builder = bridge_builder();
    builder.backend(std::move(b));
    app_ = std::make_unique<App>(
        std::move(*builder.build(bridge_manifest(std::string(headless::kLocalUrl)))));
  }

  Result call(std::string_view command, std::string_view args_json = "{}") {
    return call_text(boost::json::serialize(Json(command)), args_json);
  }
  // The command as a JSON string text and the arguments as JSON text, escapes and all.
  Result call_text(std::string_view command_json, std::string_view args_json) {
    auto pending = backend_->send("main", backend_->message_text("main", command_json, args_json));
    Result r = pending.get();
    answer_thread_ = pending.answered_on();
    return r;
  }
  std::optional<std::thread::id> last_answer_thread() const { return answer_thread_; }

  Result listen(std::string_view event) {
    return call("event.listen",
                boost::json::serialize(boost::json::object{{"event", event}, {"handler", ++ids_}}));
  }
  // The payloads the page's listeners have heard, once there are `count` or 10 s have passed.
  std::vector<Json> heard(std::size_t count) {
    backend_->pump_until([&] { return backend_->events().size() >= count; },
                         std::chrono::seconds(10));
    std::vector<Json> out;
    for (const auto& e : backend_->events()) out.push_back(e.payload);
    return out;
  }
  void settle() {
    backend_->pump_until([] { return false; }, std::chrono::milliseconds(300));
  }
  void load_next_page() {
    backend_->load("main",
                   std::string(headless::kLocalUrl) + "ikinci.html?" + std::to_string(++pages_));
  }

  AppCore& core() { return app_->core(); }
  AppHandle handle() { return app_->handle(); }
  headless::HeadlessBackend& backend() { return *backend_; }

 private:
  headless::HeadlessBackend* backend_;
  std::unique_ptr<App> app_;
  std::optional<std::thread::id> answer_thread_;
  std::int64_t ids_ = 0;
  int pages_ = 0;
};

}  // namespace platform::shell::testing
