#pragma once
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/shell/app_handle.hpp"
#include "platform/shell/invoke.hpp"
#include "platform/shell/manifest.hpp"
#include "platform/shell/runtime.hpp"

namespace platform::shell {

// A facility that owns the commands "<name>.*" and may add a script to every page.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  virtual std::string init_script() const { return {}; }
  virtual void handle(Invoke& call) = 0;  // answers the call
};

// What a window toolkit provides to the shell.
class Backend {
 public:
  virtual ~Backend() = default;
  // Creates the windows of the configuration.
  virtual std::expected<void, std::string> start(AppCore& core) = 0;
  // Runs the event loop until exit; calls core.loop_started() once the loop runs.
  virtual int run() = 0;
  virtual void post(std::function<void()> fn) = 0;  // any thread; runs on the event loop
  virtual bool on_main_thread() const = 0;
  // Event-loop thread only. No target: every listener of every web view.
  virtual void emit(std::optional<std::string> target, const std::string& event,
                    const Json& payload) = 0;
  virtual std::shared_ptr<Window> window(std::string_view label) = 0;
  // Answers the call when it names a built-in command of the shell; false otherwise.
  virtual bool builtin(Invoke& call) = 0;
  virtual void exit(int code) = 0;  // ends the loop: run() returns the code
};

// The backend linked into this program (WebKitGTK for the client, headless for tests).
std::unique_ptr<Backend> make_default_backend();

using InvokeHandler = std::function<bool(Invoke&)>;
using SetupHook = std::function<std::expected<void, std::string>(const AppHandle&)>;

class AppCore : public std::enable_shared_from_this<AppCore> {
 public:
  ApplicationManifest manifest;
  std::vector<std::shared_ptr<Plugin>> plugins;
  std::map<std::type_index, std::shared_ptr<void>> states;
  InvokeHandler handler;
  SetupHook setup;
  std::unique_ptr<Backend> backend;
  // Last, so it stops first: queued tasks may still use the members above.
  std::unique_ptr<Runtime> runtime = std::make_unique<Runtime>(4, 8);

  AppHandle handle() { return AppHandle(shared_from_this()); }
  // The bridge, on the event-loop thread: capability check, plugins, built-ins, the handler.
  void deliver(Invoke call);
  // Called by the backend once the loop runs and the windows exist.
  void loop_started();

 private:
  bool setup_done_ = false;
};

// The built application. It owns the runtime's life: when it goes, queued tasks are dropped,
// which also releases the handles they hold.
class App {
 public:
  explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
  App(App&&) noexcept = default;
  App& operator=(App&&) noexcept = default;
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App() {
    if (core_) core_->runtime->shutdown();
  }
  AppHandle handle() const { return core_->handle(); }
  Backend& backend() const { return *core_->backend; }
  AppCore& core() const { return *core_; }
  int run() const { return core_->backend->run(); }

 private:
  std::shared_ptr<AppCore> core_;
};

class Builder {
 public:
  Builder();  // the shell's defaults
  Builder& plugin(std::shared_ptr<Plugin> p);
  template <class T>
  Builder& manage(std::shared_ptr<T> state) {
    core_->states[typeid(T)] = std::move(state);
    return *this;
  }
  Builder& invoke_handler(InvokeHandler h);
  Builder& setup(SetupHook hook);
  Builder& backend(std::unique_ptr<Backend> b);
  // Fails with the error's diagnostic form, e.g. when no display can be opened.
  std::expected<App, std::string> build(ApplicationManifest manifest);

 private:
  std::shared_ptr<AppCore> core_;
};

// Event names: letters, digits, "-", "/", ":" and "_", at least one.
bool valid_event_name(std::string_view name);

// The process facility: "process.exit" with an exit code, "process.restart".
std::shared_ptr<Plugin> process_plugin();

}  // namespace platform::shell
