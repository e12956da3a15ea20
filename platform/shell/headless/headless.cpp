#include "headless.hpp"

namespace platform::shell::headless {

std::expected<bool, std::string> HeadlessWindow::is_fullscreen() {
  if (fail_query) return std::unexpected(*fail_query);
  return fullscreen;
}

std::expected<void, std::string> HeadlessWindow::set_fullscreen(bool on) {
  if (fail_set) return std::unexpected(*fail_set);
  fullscreen = on;
  return {};
}

std::expected<void, std::string> HeadlessWindow::navigate(const std::string& url) {
  if (fail_navigate) return std::unexpected(*fail_navigate);
  std::lock_guard lock(mu_);
  navigations.push_back(url);
  url_ = url;
  return {};
}

std::string HeadlessWindow::url() {
  std::lock_guard lock(mu_);
  return url_;
}

HeadlessBackend::HeadlessBackend() : main_(std::this_thread::get_id()) {}

std::expected<void, std::string> HeadlessBackend::start(AppCore& core) {
  core_ = &core;
  for (const auto& w : core.manifest.config.windows)
    windows_.push_back(std::make_shared<HeadlessWindow>(w.label, std::string(w.url.buffer())));
  return {};
}

std::future<Result> HeadlessBackend::call(std::string command, boost::json::object args,
                                          CallerOrigin origin, std::string webview) {
  auto promise = std::make_shared<std::promise<Result>>();
  auto future = promise->get_future();
  Invoke call;
  call.command = std::move(command);
  call.args = std::move(args);
  call.window = window(webview);
  call.webview_label = std::move(webview);
  call.origin = std::move(origin);
  call.answer = Answer([promise](Result r) { promise->set_value(std::move(r)); });
  call.app = core_->handle();
  core_->deliver(std::move(call));
  return future;
}

std::vector<Event> HeadlessBackend::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

std::shared_ptr<HeadlessWindow> HeadlessBackend::headless_window(std::string_view label) const {
  for (const auto& w : windows_)
    if (w->label() == label) return w;
  return nullptr;
}

std::shared_ptr<Window> HeadlessBackend::window(std::string_view label) {
  return headless_window(label);
}

void HeadlessBackend::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    posted_.push_back(std::move(fn));
  }
  cv_.notify_all();
}

void HeadlessBackend::pump() {
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mu_);
      if (posted_.empty()) return;
      fn = std::move(posted_.front());
      posted_.pop_front();
    }
    fn();
  }
}

bool HeadlessBackend::pump_until(const std::function<bool()>& done,
                                 std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    pump();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Answers from worker threads arrive without a post, so look again now and then.
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::milliseconds(5), [&] { return !posted_.empty(); });
  }
}

void HeadlessBackend::emit(std::optional<std::string> target, const std::string& event,
                           const Json& payload) {
  std::lock_guard lock(mu_);
  events_.push_back({std::move(target), event, payload});
}

int HeadlessBackend::run() {
  main_ = std::this_thread::get_id();
  core_->loop_started();
  for (;;) {
    pump();
    std::unique_lock lock(mu_);
    if (exit_code_) return *exit_code_;
    cv_.wait(lock, [&] { return exit_code_ || !posted_.empty(); });
    if (exit_code_ && posted_.empty()) return *exit_code_;
  }
}

void HeadlessBackend::exit(int code) {
  {
    std::lock_guard lock(mu_);
    exit_code_ = code;
  }
  cv_.notify_all();
}

}  // namespace platform::shell::headless

namespace platform::shell {
std::unique_ptr<Backend> make_default_backend() {
  return std::make_unique<headless::HeadlessBackend>();
}
}  // namespace platform::shell
