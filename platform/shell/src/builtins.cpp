// The shell's own built-in commands, those that need no window toolkit. Names are
// "<group>.<command>"; the capability decides which of them a page may call, this file only
// what each one does.
#include "builtins.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace platform::shell {
namespace {

using Body = Result (*)(AppCore&, const Invoke&);

// Capture-free lambdas convert to the Body function pointer, which lets the table be constexpr.
struct Builtin {
  std::string_view name;
  Body body;
};

// The event must be a string that valid_event_name accepts; the error names the command.
std::expected<std::string, std::string> event_name(const Invoke& call) {
  const Json* e = call.args.if_contains("event");
  if (!e || !e->is_string() || !valid_event_name(e->get_string()))
    return std::unexpected(
        fmt::format("invalid args `event` for command `{}`: expected an event name", call.command));
  return std::string(e->get_string());
}

// Only the int64 kind passes, so a number like 1.0 (a double) or one above the int64 range is
// refused.
std::expected<std::int64_t, std::string> arg_id(const Invoke& call, std::string_view key) {
  const Json* id = call.args.if_contains(key);
  if (!id || !id->is_int64())
    return std::unexpected(
        fmt::format("invalid args `{}` for command `{}`: expected an integer", key, call.command));
  return id->get_int64();
}

// A missing payload yields a shared static null, so emit forwards null.
const Json& payload_of(const Invoke& call) {
  static const Json none;
  const Json* p = call.args.if_contains("payload");
  return p ? *p : none;
}

// The view is checked first, so an unknown webview gets an error instead of a false from
// add_listener; listening again with the same id just changes its event.
Result listen(AppCore& core, const Invoke& call) {
  auto event = event_name(call);
  if (!event) return std::unexpected(event.error());
  auto id = arg_id(call, "handler");
  if (!id) return std::unexpected(id.error());
  // listeners() is null exactly when the webview was never attached.
  if (!core.bridge.listeners(call.webview_label))
    return std::unexpected(std::string("webview not found"));
  core.bridge.add_listener(call.webview_label, *id, std::move(*event));
  return *id;
}

// The event name is validated but not used: removal goes by id alone, and removing an unknown id
// still answers null.
Result unlisten(AppCore& core, const Invoke& call) {
  if (auto event = event_name(call); !event) return std::unexpected(event.error());
  auto id = arg_id(call, "eventId");
  if (!id) return std::unexpected(id.error());
  if (!core.bridge.listeners(call.webview_label))
    return std::unexpected(std::string("webview not found"));
  core.bridge.remove_listener(call.webview_label, *id);
  return nullptr;
}

Result emit(AppCore&, const Invoke& call) {
  auto event = event_name(call);
  if (!event) return std::unexpected(event.error());
  // call.app.emit decides the targets; its error text is passed to the page unchanged.
  if (auto r = call.app.emit(*event, payload_of(call)); !r) return std::unexpected(r.error());
  return nullptr;
}

Result emit_to(AppCore&, const Invoke& call) {
  auto event = event_name(call);
  if (!event) return std::unexpected(event.error());
  const Json* t = call.args.if_contains("target");
  // The target may be a bare label or an object holding one, e.g. "main" or {"label":"main"}.
  if (t && t->is_object()) t = t->get_object().if_contains("label");
  if (!t || !t->is_string())
    return std::unexpected(
        fmt::format("invalid args `target` for command `{}`: expected a label", call.command));
  if (auto r = call.app.emit_to(t->get_string(), *event, payload_of(call)); !r)
    return std::unexpected(r.error());
  return nullptr;
}

// Lookup is a linear search by exact name; the app.* entries return manifest config values as
// JSON.
constexpr std::array kBuiltins = {
    Builtin{"app.identifier",
            [](AppCore& core, const Invoke&) -> Result {
              return Json(core.manifest.config.identifier);
            }},
    Builtin{"app.name",
            [](AppCore& core, const Invoke&) -> Result {
              return Json(core.manifest.config.product_name);
            }},
    Builtin{"app.shell_version", [](AppCore&, const Invoke&) -> Result { return kShellVersion; }},
    Builtin{"app.supports_multiple_windows",
            [](AppCore&, const Invoke&) -> Result { return true; }},
    Builtin{
        "app.version",
        [](AppCore& core, const Invoke&) -> Result { return Json(core.manifest.config.version); }},
    Builtin{"event.emit", emit},
    Builtin{"event.emit_to", emit_to},
    Builtin{"event.listen", listen},
    Builtin{"event.unlisten", unlisten},
};

// is_shell_group compares the text before the first dot: "window.close" matches, "windows.x" and a
// bare "window" do not.
constexpr std::array<std::string_view, 9> kGroups = {
    "app", "event", "image", "menu", "path", "resources", "tray", "webview", "window"};

}  // namespace

// When the name matches, the answer is finished exactly once; on false the call and its answer are
// left to the caller.
bool run_builtin(AppCore& core, Invoke& call) {
  auto it = std::ranges::find(kBuiltins, std::string_view(call.command), &Builtin::name);
  if (it == kBuiltins.end()) return false;
  call.answer.finish(it->body(core, call));
  return true;
}

bool is_shell_group(std::string_view command) {
  const auto dot = command.find('.');
  return dot != std::string_view::npos &&
         std::ranges::find(kGroups, command.substr(0, dot)) != kGroups.end();
}

}  // namespace platform::shell
