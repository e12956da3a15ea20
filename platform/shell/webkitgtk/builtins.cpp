// The shell's built-in commands on GTK. Names are "<group>.<command>"; the capability decides
// which of them a page may call, this file only what each one does.
#include <fmt/format.h>

#include <array>
#include <string_view>

#include "webkitgtk.hpp"

namespace platform::shell::webkitgtk {
namespace {

using boost::json::object;

constexpr std::array<std::string_view, 9> kGroups = {
    "app", "event", "image", "menu", "path", "resources", "tray", "webview", "window"};

std::string not_supported(const Invoke& call) {
  return fmt::format("Command {} is not supported by this shell", call.command);
}

Json point(double x, double y) { return object{{"x", x}, {"y", y}}; }
Json size(double w, double h) { return object{{"width", w}, {"height", h}}; }

Json monitor_json(GdkMonitor* m) {
  if (!m) return nullptr;
  GdkRectangle g;
  gdk_monitor_get_geometry(m, &g);
  const int scale = gdk_monitor_get_scale_factor(m);
  const char* model = gdk_monitor_get_model(m);
  return object{{"name", model ? Json(model) : Json(nullptr)},
                {"size", size(g.width * scale, g.height * scale)},
                {"position", point(g.x * scale, g.y * scale)},
                {"scaleFactor", scale}};
}

// A screen coordinate from the page; anything outside int's range is refused, not converted.
std::expected<int, std::string> arg_coordinate(const Invoke& call, std::string_view key) {
  const Json* v = call.args.if_contains(key);
  const double d = v && v->is_number() ? v->to_number<double>() : 0.0;
  if (!v || !v->is_number() || !(d >= -1e9 && d <= 1e9))
    return std::unexpected(
        fmt::format("invalid args `{}` for command `{}`: expected a number", key, call.command));
  return static_cast<int>(d);
}

// The window a window.* or webview.* call is about: "label" when given, else the caller's.
std::shared_ptr<WebWindow> target_window(GtkBackend& backend, const Invoke& call) {
  if (const Json* l = call.args.if_contains("label"); l && l->is_string())
    return backend.web_window(l->get_string());
  return backend.web_window(call.webview_label);
}

Result window_command(GtkBackend& backend, const Invoke& call, std::string_view name) {
  GdkDisplay* display = gdk_display_get_default();
  if (name == "get_all_windows") {
    boost::json::array labels;
    for (const auto& w : backend.windows())
      if (w->view()) labels.emplace_back(w->label());
    return labels;
  }
  if (name == "available_monitors") {
    boost::json::array all;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
      all.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    return all;
  }
  if (name == "primary_monitor") {
    GdkMonitor* m = gdk_display_get_primary_monitor(display);
    return monitor_json(m ? m : gdk_display_get_monitor(display, 0));
  }
  if (name == "monitor_from_point") {
    auto x = arg_coordinate(call, "x");
    if (!x) return std::unexpected(x.error());
    auto y = arg_coordinate(call, "y");
    if (!y) return std::unexpected(y.error());
    return monitor_json(gdk_display_get_monitor_at_point(display, *x, *y));
  }
  if (name == "cursor_position") {
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return point(x, y);
  }
  if (name == "theme") {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark ? "dark" : "light";
  }

  auto w = target_window(backend, call);
  if (!w) return std::unexpected(std::string("window not found"));
  GtkWindow* gw = w->gtk_window();
  GtkWidget* widget = GTK_WIDGET(gw);
  const double scale = gtk_widget_get_scale_factor(widget);
  const GdkWindowState state = w->state();
  GdkWindow* gdk = gtk_widget_get_window(widget);

  if (name == "is_fullscreen") {
    auto on = w->is_fullscreen();
    if (!on) return std::unexpected(on.error());
    return *on;
  }
  if (name == "set_fullscreen") {
    const Json* v = call.args.if_contains("value");
    if (!v || !v->is_bool())
      return std::unexpected(
          fmt::format("invalid args `value` for command `{}`: expected a boolean", call.command));
    if (auto r = w->set_fullscreen(v->get_bool()); !r) return std::unexpected(r.error());
    return nullptr;
  }
  if (name == "internal_toggle_maximize") {
    if (!gtk_window_get_resizable(gw)) return nullptr;
    if (gtk_window_is_maximized(gw))
      gtk_window_unmaximize(gw);
    else
      gtk_window_maximize(gw);
    return nullptr;
  }
  if (name == "is_maximized") return bool(gtk_window_is_maximized(gw));
  if (name == "is_minimized") return (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  if (name == "is_focused") return bool(gtk_window_is_active(gw));
  if (name == "is_visible") return bool(gtk_widget_get_visible(widget));
  if (name == "is_decorated") return bool(gtk_window_get_decorated(gw));
  if (name == "is_resizable" || name == "is_maximizable") return bool(gtk_window_get_resizable(gw));
  if (name == "is_minimizable") return true;
  if (name == "is_closable") return bool(gtk_window_get_deletable(gw));
  if (name == "is_enabled") return bool(gtk_widget_get_sensitive(widget));
  if (name == "is_always_on_top") return (state & GDK_WINDOW_STATE_ABOVE) != 0;
  if (name == "title") {
    const char* t = gtk_window_get_title(gw);
    return t ? t : "";
  }
  if (name == "scale_factor") return scale;
  if (name == "inner_size") {
    GtkWidget* view = GTK_WIDGET(w->view());
    return size(gtk_widget_get_allocated_width(view) * scale,
                gtk_widget_get_allocated_height(view) * scale);
  }
  if (name == "inner_position" || name == "outer_position" || name == "outer_size") {
    if (!gdk) return std::unexpected(std::string("window is not shown"));
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    if (name == "outer_size") return size(frame.width * scale, frame.height * scale);
    if (name == "outer_position") return point(frame.x * scale, frame.y * scale);
    int x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    return point(x * scale, y * scale);
  }
  if (name == "current_monitor") {
    if (!gdk) return nullptr;
    return monitor_json(gdk_display_get_monitor_at_window(display, gdk));
  }
  return std::unexpected(not_supported(call));
}

Result webview_command(GtkBackend& backend, const Invoke& call, std::string_view name) {
  if (name == "get_all_webviews") {
    boost::json::array views;
    for (const auto& w : backend.windows())
      if (w->view()) views.push_back(object{{"label", w->label()}, {"windowLabel", w->label()}});
    return views;
  }
  auto w = target_window(backend, call);
  if (!w) return std::unexpected(std::string("webview not found"));
  GtkWidget* view = GTK_WIDGET(w->view());
  const double scale = gtk_widget_get_scale_factor(view);
  GtkAllocation a;
  gtk_widget_get_allocation(view, &a);
  if (name == "webview_position") return point(a.x * scale, a.y * scale);
  if (name == "webview_size") return size(a.width * scale, a.height * scale);
  return std::unexpected(not_supported(call));
}

Result app_command(GtkBackend& backend, const Invoke& call, std::string_view name) {
  const Config& config = backend.core().manifest.config;
  if (name == "name") return Json(config.product_name);
  if (name == "version") return Json(config.version);
  if (name == "identifier") return Json(config.identifier);
  if (name == "shell_version") return kShellVersion;
  if (name == "supports_multiple_windows") return true;
  return std::unexpected(not_supported(call));
}

std::expected<std::string, std::string> event_name(const Invoke& call) {
  const Json* e = call.args.if_contains("event");
  if (!e || !e->is_string() || !valid_event_name(e->get_string()))
    return std::unexpected(
        fmt::format("invalid args `event` for command `{}`: expected an event name", call.command));
  return std::string(e->get_string());
}

Result event_command(GtkBackend& backend, const Invoke& call, std::string_view name) {
  auto event = event_name(call);
  if (!event) return std::unexpected(event.error());
  const Json* payload = call.args.if_contains("payload");
  const Json none;
  if (name == "listen" || name == "unlisten") {
    const char* key = name == "listen" ? "handler" : "eventId";
    const Json* id = call.args.if_contains(key);
    if (!id || !id->is_int64())
      return std::unexpected(fmt::format("invalid args `{}` for command `{}`: expected an integer",
                                         key, call.command));
    auto w = backend.web_window(call.webview_label);
    if (!w) return std::unexpected(std::string("webview not found"));
    if (name == "unlisten") {
      w->remove_listener(id->get_int64());
      return nullptr;
    }
    w->add_listener(id->get_int64(), *event);
    return id->get_int64();
  }
  if (name == "emit") {
    if (auto r = call.app.emit(*event, payload ? *payload : none); !r)
      return std::unexpected(r.error());
    return nullptr;
  }
  if (name == "emit_to") {
    const Json* t = call.args.if_contains("target");
    if (t && t->is_object()) t = t->get_object().if_contains("label");
    if (!t || !t->is_string())
      return std::unexpected(
          fmt::format("invalid args `target` for command `{}`: expected a label", call.command));
    if (auto r = call.app.emit_to(t->get_string(), *event, payload ? *payload : none); !r)
      return std::unexpected(r.error());
    return nullptr;
  }
  return std::unexpected(not_supported(call));
}

}  // namespace

bool handle_builtin(GtkBackend& backend, Invoke& call) {
  const auto dot = call.command.find('.');
  if (dot == std::string::npos) return false;
  const std::string_view group = std::string_view(call.command).substr(0, dot);
  const std::string_view name = std::string_view(call.command).substr(dot + 1);
  Result r;
  if (group == "window")
    r = window_command(backend, call, name);
  else if (group == "webview")
    r = webview_command(backend, call, name);
  else if (group == "app")
    r = app_command(backend, call, name);
  else if (group == "event")
    r = event_command(backend, call, name);
  else if (std::ranges::find(kGroups, group) != kGroups.end())
    r = std::unexpected(not_supported(call));
  else
    return false;
  call.answer.finish(std::move(r));
  return true;
}

}  // namespace platform::shell::webkitgtk
