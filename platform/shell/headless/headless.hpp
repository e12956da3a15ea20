#pragma once
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/app.hpp"

namespace platform::shell::headless {

// A window without a screen: it keeps the state a real one would and can be told to fail.
class HeadlessWindow final : public Window {
 public:
  explicit HeadlessWindow(std::string label, std::string url)
      : label_(std::move(label)), url_(std::move(url)) {}
  std::string label() const override { return label_; }
  std::expected<bool, std::string> is_fullscreen() override;
  std::expected<void, std::string> set_fullscreen(bool on) override;
  std::expected<void, std::string> navigate(const std::string& url) override;
  std::string url() override;

  std::optional<std::string> fail_query, fail_set, fail_navigate;  // error texts to report
  bool fullscreen = false;
  std::vector<std::string> navigations;

 private:
  std::string label_;
  std::mutex mu_;
  std::string url_;
};

struct Event {
  std::optional<std::string> target;
  std::string name;
  Json payload;
};

// Calls are delivered by the test on its own thread, which stands for the event loop.
class HeadlessBackend final : public Backend {
 public:
  HeadlessBackend();

  std::future<Result> call(std::string command, boost::json::object args = {},
                           CallerOrigin origin = {true, ""}, std::string webview = "main");
  std::vector<Event> events() const;
  std::shared_ptr<HeadlessWindow> headless_window(std::string_view label) const;
  // Runs what other threads posted to the event loop.
  void pump();
  // Pumps until the predicate holds or the time runs out; true when it held.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

  std::expected<void, std::string> start(AppCore& core) override;
  int run() override;
  void post(std::function<void()> fn) override;
  bool on_main_thread() const override { return std::this_thread::get_id() == main_; }
  void emit(std::optional<std::string> target, const std::string& event,
            const Json& payload) override;
  std::shared_ptr<Window> window(std::string_view label) override;
  bool builtin(Invoke&) override { return false; }
  void exit(int code) override;

 private:
  AppCore* core_ = nullptr;
  std::thread::id main_;
  std::vector<std::shared_ptr<HeadlessWindow>> windows_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> posted_;
  std::vector<Event> events_;
  std::optional<int> exit_code_;
};

}  // namespace platform::shell::headless
