// The shell's window and web-view built-ins on GTK. The capability decides which of them a page
// may call, this file only what each one does.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "webkitgtk.hpp"

namespace platform::shell::webkitgtk {
namespace {

using boost::json::object;

// The shapes the page receives for a point and an extent; callers pass values already multiplied
// by a scale factor, except cursor_position.
Json point(double x, double y) { return object{{"x", x}, {"y", y}}; }
Json size(double w, double h) { return object{{"width", w}, {"height", h}}; }

// GDK geometry is in logical pixels, so size and position are each multiplied by the integer scale
// factor: a 1920x1080 monitor at scale 2 reports 3840x2160. A null monitor becomes JSON null, and
// a monitor without a model gets a null "name".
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
  // The number is read only when the key is present and numeric; the test below rejects the other
  // cases by checking v itself again.
  const double d = v && v->is_number() ? v->to_number<double>() : 0.0;
  // The negated range test also refuses NaN, since every comparison with NaN is false. The ±1e9
  // bound keeps the cast to int in range, and the cast drops any fraction toward zero, so 12.9
  // gives 12.
  if (!v || !v->is_number() || !(d >= -1e9 && d <= 1e9))
    return std::unexpected(
        fmt::format("invalid args `{}` for command `{}`: expected a number", key, call.command));
  return static_cast<int>(d);
}

GdkDisplay* display() { return gdk_display_get_default(); }
GtkWidget* widget(WebWindow& w) { return GTK_WIDGET(w.gtk_window()); }
double scale(GtkWidget* widget) { return gtk_widget_get_scale_factor(widget); }

// The frame and origin need the window on screen.
Result frame_point(WebWindow& w, bool outer, bool want_size) {
  // gtk_widget_get_window is null until the window has been realized, so a window that was never
  // shown yields an error, not a read through a null GdkWindow.
  GdkWindow* gdk = gtk_widget_get_window(widget(w));
  if (!gdk) return std::unexpected(std::string("window is not shown"));
  const double s = scale(widget(w));
  GdkRectangle frame;
  // The frame extents include the window manager's decorations and give the outer size and
  // position; the inner position comes from gdk_window_get_origin below.
  gdk_window_get_frame_extents(gdk, &frame);
  // want_size is checked first, so `outer` plays no part in a size request.
  if (want_size) return size(frame.width * s, frame.height * s);
  if (outer) return point(frame.x * s, frame.y * s);
  int x = 0, y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  return point(x * s, y * s);
}

// Either about the screen, or about one window: "label" when given, else the caller's.
using ScreenBody = Result (*)(GtkBackend&, const Invoke&);
using WindowBody = Result (*)(WebWindow&, const Invoke&);

// Each kBuiltins entry sets exactly one of the two bodies. handle_builtin runs `screen` when it is
// set and otherwise resolves a window and runs `window`.
struct Builtin {
  std::string_view name;
  ScreenBody screen = nullptr;
  WindowBody window = nullptr;
};

// Windows whose view was cleared by on_destroy are left out.
Result all_windows(GtkBackend& backend, const Invoke&) {
  boost::json::array labels;
  for (const auto& w : backend.windows())
    if (w->view()) labels.emplace_back(w->label());
  return labels;
}

// Each window holds one web view, so the webview label and the window label are the same string.
Result all_webviews(GtkBackend& backend, const Invoke&) {
  boost::json::array views;
  for (const auto& w : backend.windows())
    if (w->view()) views.push_back(object{{"label", w->label()}, {"windowLabel", w->label()}});
  return views;
}

Result all_monitors(GtkBackend&, const Invoke&) {
  boost::json::array all;
  // The list follows GDK's monitor numbering; the count is read again on each pass.
  for (int i = 0; i < gdk_display_get_n_monitors(display()); ++i)
    all.push_back(monitor_json(gdk_display_get_monitor(display(), i)));
  return all;
}

Result primary_monitor(GtkBackend&, const Invoke&) {
  GdkMonitor* m = gdk_display_get_primary_monitor(display());
  // Without a primary monitor this falls back to monitor 0. If that is also null, monitor_json
  // turns it into null.
  return monitor_json(m ? m : gdk_display_get_monitor(display(), 0));
}

Result monitor_from_point(GtkBackend&, const Invoke& call) {
  auto x = arg_coordinate(call, "x");
  if (!x) return std::unexpected(x.error());
  auto y = arg_coordinate(call, "y");
  if (!y) return std::unexpected(y.error());
  // The point is in GDK's screen coordinates. Where no monitor covers it, the answer is null.
  return monitor_json(gdk_display_get_monitor_at_point(display(), *x, *y));
}

Result cursor_position(GtkBackend&, const Invoke&) {
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display()));
  int x = 0, y = 0;
  // The pointer of the default seat is returned as GDK reports it, without the scale
  // multiplication used elsewhere in this file.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return point(x, y);
}

Result theme(GtkBackend&, const Invoke&) {
  gboolean dark = FALSE;
  // Only GTK's dark-theme preference is read, so "dark" means the application asks for the dark
  // variant.
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark ? "dark" : "light";
}

Result is_fullscreen(WebWindow& w, const Invoke&) {
  // WebWindow::is_fullscreen reports a pending set_fullscreen request before the window manager
  // confirms it, and gives an error once the window is closed.
  auto on = w.is_fullscreen();
  if (!on) return std::unexpected(on.error());
  return *on;
}

Result set_fullscreen(WebWindow& w, const Invoke& call) {
  const Json* v = call.args.if_contains("value");
  // Only a JSON boolean is accepted; numbers and strings are refused, not coerced.
  if (!v || !v->is_bool())
    return std::unexpected(
        fmt::format("invalid args `value` for command `{}`: expected a boolean", call.command));
  if (auto r = w.set_fullscreen(v->get_bool()); !r) return std::unexpected(r.error());
  return nullptr;
}

Result toggle_maximize(WebWindow& w, const Invoke&) {
  GtkWindow* gw = w.gtk_window();
  // A window that cannot be resized is left as it is, and the call still succeeds with null.
  if (!gtk_window_get_resizable(gw)) return nullptr;
  if (gtk_window_is_maximized(gw))
    gtk_window_unmaximize(gw);
  else
    gtk_window_maximize(gw);
  return nullptr;
}

Result title(WebWindow& w, const Invoke&) {
  const char* t = gtk_window_get_title(w.gtk_window());
  // A window without a title answers "" rather than null.
  return t ? t : "";
}

Result inner_size(WebWindow& w, const Invoke&) {
  // This is the web view's allocation, not the window's, so decorations are not counted.
  GtkWidget* view = GTK_WIDGET(w.view());
  const double s = scale(widget(w));
  return size(gtk_widget_get_allocated_width(view) * s, gtk_widget_get_allocated_height(view) * s);
}

Result current_monitor(WebWindow& w, const Invoke&) {
  GdkWindow* gdk = gtk_widget_get_window(widget(w));
  // Unlike frame_point, an unrealized window answers null here rather than an error.
  if (!gdk) return nullptr;
  return monitor_json(gdk_display_get_monitor_at_window(display(), gdk));
}

Result webview_rect(WebWindow& w, bool want_size) {
  GtkWidget* view = GTK_WIDGET(w.view());
  const double s = scale(view);
  GtkAllocation a;
  gtk_widget_get_allocation(view, &a);
  // The allocation's x and y are relative to the view's parent, not the screen.
  return want_size ? size(a.width * s, a.height * s) : point(a.x * s, a.y * s);
}

// A window flag read from GTK or from the window manager's last report.
template <auto read>
Result flag(WebWindow& w, const Invoke&) {
  // `read` is a lambda given as a template argument, so each entry gets its own function that fits
  // WindowBody's plain pointer type. The bool() turns a gboolean, an int, into a JSON true or
  // false rather than a number.
  return bool(read(w));
}

// The table is searched linearly by exact name, so its order only matters for reading. Lambdas
// without captures convert to the ScreenBody and WindowBody pointer types.
const std::array kBuiltins = {
    Builtin{"webview.get_all_webviews", all_webviews},
    Builtin{"webview.webview_position", nullptr,
            [](WebWindow& w, const Invoke&) { return webview_rect(w, false); }},
    Builtin{"webview.webview_size", nullptr,
            [](WebWindow& w, const Invoke&) { return webview_rect(w, true); }},
    Builtin{"window.available_monitors", all_monitors},
    Builtin{"window.current_monitor", nullptr, current_monitor},
    Builtin{"window.cursor_position", cursor_position},
    Builtin{"window.get_all_windows", all_windows},
    Builtin{"window.inner_position", nullptr,
            [](WebWindow& w, const Invoke&) { return frame_point(w, false, false); }},
    Builtin{"window.inner_size", nullptr, inner_size},
    Builtin{"window.internal_toggle_maximize", nullptr, toggle_maximize},
    Builtin{"window.is_always_on_top", nullptr,
            flag<[](WebWindow& w) { return (w.state() & GDK_WINDOW_STATE_ABOVE) != 0; }>},
    Builtin{"window.is_closable", nullptr,
            flag<[](WebWindow& w) { return gtk_window_get_deletable(w.gtk_window()); }>},
    Builtin{"window.is_decorated", nullptr,
            flag<[](WebWindow& w) { return gtk_window_get_decorated(w.gtk_window()); }>},
    Builtin{"window.is_enabled", nullptr,
            flag<[](WebWindow& w) { return gtk_widget_get_sensitive(widget(w)); }>},
    Builtin{"window.is_focused", nullptr,
            flag<[](WebWindow& w) { return gtk_window_is_active(w.gtk_window()); }>},
    Builtin{"window.is_fullscreen", nullptr, is_fullscreen},
    Builtin{"window.is_maximizable", nullptr,
            flag<[](WebWindow& w) { return gtk_window_get_resizable(w.gtk_window()); }>},
    Builtin{"window.is_maximized", nullptr,
            flag<[](WebWindow& w) { return gtk_window_is_maximized(w.gtk_window()); }>},
    Builtin{"window.is_minimizable", nullptr, flag<[](WebWindow&) { return true; }>},
    Builtin{"window.is_minimized", nullptr,
            flag<[](WebWindow& w) { return (w.state() & GDK_WINDOW_STATE_ICONIFIED) != 0; }>},
    Builtin{"window.is_resizable", nullptr,
            flag<[](WebWindow& w) { return gtk_window_get_resizable(w.gtk_window()); }>},
    Builtin{"window.is_visible", nullptr,
            flag<[](WebWindow& w) { return gtk_widget_get_visible(widget(w)); }>},
    Builtin{"window.monitor_from_point", monitor_from_point},
    Builtin{"window.outer_position", nullptr,
            [](WebWindow& w, const Invoke&) { return frame_point(w, true, false); }},
    Builtin{"window.outer_size", nullptr,
            [](WebWindow& w, const Invoke&) { return frame_point(w, true, true); }},
    Builtin{"window.primary_monitor", primary_monitor},
    Builtin{"window.scale_factor", nullptr,
            [](WebWindow& w, const Invoke&) -> Result { return scale(widget(w)); }},
    Builtin{"window.set_fullscreen", nullptr, set_fullscreen},
    Builtin{"window.theme", theme},
    Builtin{"window.title", nullptr, title},
};

}  // namespace

bool handle_builtin(GtkBackend& backend, Invoke& call) {
  // The command name must equal an entry's name exactly; a name not in the table returns false.
  auto it = std::ranges::find(kBuiltins, std::string_view(call.command), &Builtin::name);
  if (it == kBuiltins.end()) return false;
  // Screen entries need no window, so a missing label never causes a "not found" answer for them.
  if (it->screen) {
    call.answer.finish(it->screen(backend, call));
    return true;
  }
  std::shared_ptr<WebWindow> w;
  // A string "label" argument picks another window; a missing or non-string label falls back to
  // the caller's own webview. web_window gives null for an unknown label or a closed view.
  if (const Json* l = call.args.if_contains("label"); l && l->is_string())
    w = backend.web_window(l->get_string());
  else
    w = backend.web_window(call.webview_label);
  // The error text follows the command's prefix: "webview." commands say webview, all others say
  // window.
  if (!w)
    call.answer.reject(call.command.starts_with("webview.") ? "webview not found"
                                                            : "window not found");
  else
    call.answer.finish(it->window(*w, call));
  // True whenever the name is in the table, also when the call was rejected, so the call counts as
  // handled either way.
  return true;
}

}  // namespace platform::shell::webkitgtk
