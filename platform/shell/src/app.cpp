/*
 * Wires the application core together: AppHandle gives access to the manifest, runtime,
 * facilities, shared states and windows, and moves event sending and exit onto the main thread.
 * AppCore::deliver checks each page call against the ACL, then routes it to a facility, the
 * built-ins, the backend or the user handler, turning exceptions into rejections. Builder gathers
 * facilities, hooks and a backend, and build starts the backend. The process facility gives the
 * page exit and restart.
 */
#include "platform/shell/app.hpp"

#include <fmt/format.h>

#include <exception>

#include "builtins.hpp"
#include "platform/os/process_self.hpp"

namespace platform::shell {

// --- AppHandle ---------------------------------------------------------------

const ApplicationManifest& AppHandle::manifest() const { return core_->manifest; }

Runtime& AppHandle::runtime() const { return *core_->runtime; }

// The first facility with the name wins; null when none has it.
std::shared_ptr<Plugin> AppHandle::plugin(std::string_view name) const {
  for (const auto& p : core_->plugins)
    if (p->name() == name) return p;
  return nullptr;
}

std::shared_ptr<void> AppHandle::state_of(std::type_index type) const {
  auto it = core_->states.find(type);
  return it == core_->states.end() ? nullptr : it->second;
}

// Names must be non-empty and use only ASCII letters, digits and - / : _; "file-drop" passes, "a
// b" fails.
bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::expected<void, std::string> AppHandle::emit(std::string_view event,
                                                 const Json& payload) const {
  return send_event(std::nullopt, event, payload);
}

std::expected<void, std::string> AppHandle::emit_to(std::string_view target, std::string_view event,
                                                    const Json& payload) const {
  return send_event(std::string(target), event, payload);
}

std::expected<void, std::string> AppHandle::send_event(std::optional<std::string> target,
                                                       std::string_view event,
                                                       const Json& payload) const {
  if (!valid_event_name(event)) return std::unexpected(fmt::format("geçersiz olay adı: {}", event));
  auto core = core_;
  // The lambda holds its own copies of target, name and payload, since it may run after this call
  // has returned.
  run_on_main([core, t = std::move(target), e = std::string(event), payload] {
    core->bridge.emit(t, e, payload);
  });
  return {};
}

void AppHandle::run_on_main(std::move_only_function<void()> fn) const {
  // On the main thread the function runs before this returns; elsewhere it is posted to the
  // backend's loop.
  if (core_->backend->on_main_thread())
    fn();
  else
    core_->backend->post(std::move(fn));
}

std::shared_ptr<Window> AppHandle::get_webview_window(std::string_view label) const {
  return core_->backend->window(label);
}

void AppHandle::exit(int code) const {
  auto core = core_;
  run_on_main([core, code] { core->backend->exit(code); });
}

void AppHandle::restart() const { platform::os::restart_self(); }

// --- AppCore -----------------------------------------------------------------

void AppCore::deliver(Invoke call) {
  const CallContext ctx{call.command, call.webview_label,
                        call.window ? call.window->label() : std::string(), call.origin};
  // The ACL is checked before any dispatch, so a refused command reaches no facility or handler.
  if (!acl_allows(manifest.acl, ctx)) {
    call.answer.reject(fmt::format("Command {} not allowed by ACL", call.command));
    return;
  }
  if (!call.app) call.app = handle();
  // This copy shares the call's answer state, so the catch blocks can still reject even if a
  // handler moved the answer out of `call`; once answered, such rejections are dropped.
  const Answer answer = call.answer;
  try {
    for (const auto& p : plugins) {
      // A facility takes every command prefixed by its name and a dot: "process.exit" goes to the
      // facility named "process", and the search stops there.
      if (call.command.starts_with(p->name() + ".")) {
        p->handle(call);
        return;
      }
    }
    if (run_builtin(*this, call) || backend->builtin(call)) return;
    // Shell-group commands no built-in took are refused as unsupported instead of reaching the
    // user handler.
    if (is_shell_group(call.command)) {
      answer.reject(fmt::format("Command {} is not supported by this shell", call.command));
      return;
    }
    if (handler && handler(call)) return;
    answer.reject(fmt::format("Command {} not found", call.command));
  } catch (const std::exception& e) {
    answer.reject(e.what());
  } catch (...) {
    answer.reject("beklenmeyen hata");
  }
}

void AppCore::loop_started() {
  // Setup runs only on the first start of the loop; a failure is printed to standard error and
  // exits with code 1.
  if (setup_done_) return;
  setup_done_ = true;
  if (setup) {
    if (auto r = setup(handle()); !r) {
      fmt::print(stderr, "kurulum başarısız: {}\n", r.error());
      backend->exit(1);
    }
  }
}

// --- Builder -----------------------------------------------------------------

Builder::Builder() : core_(std::make_shared<AppCore>()) {}

Builder& Builder::plugin(std::shared_ptr<Plugin> p) {
  core_->plugins.push_back(std::move(p));
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler h) {
  core_->handler = std::move(h);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  core_->setup = std::move(hook);
  return *this;
}

Builder& Builder::backend(std::unique_ptr<Backend> b) {
  core_->backend = std::move(b);
  return *this;
}

std::expected<App, std::string> Builder::build(ApplicationManifest manifest) {
  core_->manifest = std::move(manifest);
  // A backend that fails to start fails the build with its text.
  if (!core_->backend) core_->backend = make_default_backend();
  if (auto r = core_->backend->start(*core_); !r) return std::unexpected(r.error());
  return App(core_);
}

// --- process facility --------------------------------------------------------

namespace {

class ProcessPlugin final : public Plugin {
 public:
  std::string name() const override { return "process"; }
  std::string init_script() const override {
    return R"JS((function () {
  'use strict';
  var v = window.__VELUNDAR__;
  if (!v) return;
  Object.defineProperty(v, 'process', { enumerable: true, value: Object.freeze({
    exit: function (code) { return v.invoke('process.exit', { code: code === undefined ? 0 : code }); },
    restart: function () { return v.invoke('process.restart', {}); }
  }) });
})();
)JS";
  }
  void handle(Invoke& call) override {
    if (call.command == "process.exit") {
      int code = 0;
      // Only an integer code is read; a missing or other-typed code exits with 0.
      if (const Json* c = call.args.if_contains("code"); c && c->is_int64())
        code = static_cast<int>(c->get_int64());
      call.answer.resolve(nullptr);
      call.app.exit(code);
    } else if (call.command == "process.restart") {
      // No answer is given here; if restart returns, dropping the channel's last copy rejects the
      // call.
      call.app.restart();
    } else {
      call.answer.reject(fmt::format("Command {} not found", call.command));
    }
  }
};

}  // namespace

std::shared_ptr<Plugin> process_plugin() { return std::make_shared<ProcessPlugin>(); }

}  // namespace platform::shell
