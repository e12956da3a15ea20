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
#include "platform/shell/bridge.hpp"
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

// What a window toolkit provides to the shell: its engine's operations only. The bridge, the
// built-ins and the events live above it, in the core; the backend carries texts between the
// page and Bridge, and reports to it what the engine saw (every web view attached, top-level
// load started, failed and committed with its URL, page messages, dropped files). It refuses
// downloads, and cancels a navigation to a scheme the web view cannot show, so that the page
// stays.
class Backend {
 public:
  virtual ~Backend() = default;
  // Creates the windows of the configuration, each with its web view attached to core.bridge,
  // and starts loading their start pages. Fails with the toolkit's text (no display, ...).
  virtual std::expected<void, std::string> start(AppCore& core) = 0;
  // Runs the event loop until exit(); calls core.loop_started() once the loop runs.
  virtual int run() = 0;
  // Ends the event loop: run() returns the code. Main thread.
  virtual void exit(int code) = 0;
  // Queues fn to run on the main thread, after what was queued before. Any thread.
  virtual void post(std::move_only_function<void()> fn) = 0;
  // True on the thread that runs the event loop.
  virtual bool on_main_thread() const = 0;
  // Replaces the scripts that run at document start in the web view's top frame (never in its
  // frames), in this order, for every document created from now on. Main thread.
  virtual void set_page_scripts(std::string_view webview,
                                const std::vector<std::string>& scripts) = 0;
  // A script expression for the page's transport: a function that takes one message text,
  // hands it to Bridge::message and returns a Promise of the answer text; null when the
  // document has none. The only backend-specific part of the page API.
  virtual std::string page_transport() const = 0;
  // Hands a JSON text to window.__VELUNDAR__.__receive in the web view's top document.
  // Main thread.
  virtual void send_to_page(std::string_view webview, std::string json_text) = 0;
  // The window holding the web view of that label, or null. Main thread.
  virtual std::shared_ptr<Window> window(std::string_view label) = 0;
  // True for a URL of the scheme on which this backend serves the local origin's assets.
  virtual bool is_local_url(std::string_view url) const = 0;
  // Answers the call when it names one of this backend's window or web-view built-ins
  // ("window.*", "webview.*"); false otherwise. Main thread.
  virtual bool builtin(Invoke& call) = 0;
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
  Bridge bridge{*this};
  // Last, so it stops first: queued tasks may still use the members above.
  std::unique_ptr<Runtime> runtime = std::make_unique<Runtime>(4, 8);

  AppHandle handle() { return AppHandle(shared_from_this()); }
  // One call of a page, on the event-loop thread: capability check, plugins, built-ins, the
  // handler.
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
