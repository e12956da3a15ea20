/*
 * Runs the shell on GTK and WebKitGTK. GtkBackend creates one web context, serves the local scheme
 * from the manifest's assets and builds a WebWindow for each configured window, each a GTK
 * toplevel holding one web view. Every WebWindow passes its view's signals to the core's Bridge
 * under its label: load start, commit and failure, script messages with their replies, and file
 * drops from outside the window. Other code reaches the GTK main loop through post, which queues a
 * function as an idle source, and run blocks in that loop until exit quits it.
 */
#include "webkitgtk.hpp"

#include <fmt/format.h>

#include <boost/json.hpp>
#include <cstdlib>
#include <cstring>

namespace platform::shell::webkitgtk {
namespace {

// Boxes a move-only function so it can pass through GLib's gpointer. run_posted calls it once and
// returns G_SOURCE_REMOVE, after which GLib calls free_posted to delete the box.
struct Posted {
  std::move_only_function<void()> fn;
};

gboolean run_posted(gpointer data) {
  static_cast<Posted*>(data)->fn();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<Posted*>(data); }

std::string mime_of(std::string_view path) {
  // The extension is taken from the last dot of the whole path and compared case-sensitively, so
  // "/a.b/c" gives ".b/c". Any extension not listed, and a path without a dot, is served as HTML.
  const auto dot = path.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? "" : path.substr(dot);
  if (ext == ".js" || ext == ".mjs") return "text/javascript";
  if (ext == ".css") return "text/css";
  if (ext == ".json") return "application/json";
  if (ext == ".png") return "image/png";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".ico") return "image/x-icon";
  return "text/html";
}

// A message's reply, held until the core answers; released uncalled for a dropped message,
// which the engine then answers with undefined.
struct HeldReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  // The reply and the JS context are each referenced here and released in the destructor; copying
  // is deleted so each reference is dropped exactly once.
  HeldReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  HeldReply(const HeldReply&) = delete;
  HeldReply& operator=(const HeldReply&) = delete;
  ~HeldReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
};

// Runs the page API's receiver with the text as an argument: data, never script.
constexpr const char* kReceiveBody = "var v = window.__VELUNDAR__; if (v) v.__receive(t);";

// The drag target used both to recognise a URI drag and to ask for its data.
constexpr const char* kUriList = "text/uri-list";

// A drag from outside this window that carries URIs: files from a file manager, most often.
// The shell takes those; drags inside the page stay the engine's.
bool foreign_uri_drag(GdkDragContext* context) {
  // A source widget exists only for a drag that started in this application, and those stay the
  // engine's.
  if (gtk_drag_get_source_widget(context)) return false;
  const GdkAtom uri_list = gdk_atom_intern_static_string(kUriList);
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  return false;
}

}  // namespace

// The size check keeps url[scheme.size()] in range and refuses the bare scheme name; the scheme
// itself is compared without regard to letter case.
bool is_local_url(std::string_view url) {
  const std::string_view scheme(kLocalScheme);
  return url.size() > scheme.size() && url[scheme.size()] == ':' &&
         g_ascii_strncasecmp(url.data(), scheme.data(), scheme.size()) == 0;
}

// The text before the first ":" is compared, case-insensitively, with a fixed list; text without a
// colon is refused. For example "mailto:x" gives false, and on_decide_policy then ignores that
// navigation.
bool can_show(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string scheme(url.substr(0, colon));
  for (const char* s : {"http", "https", kLocalScheme, "about", "data", "blob", "file"})
    if (g_ascii_strcasecmp(scheme.c_str(), s) == 0) return true;
  return false;
}

// --- WebWindow ---------------------------------------------------------------

WebWindow::WebWindow(GtkBackend& backend, const WindowSettings& s)
    : backend_(backend), label_(s.label) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(gtk_window(), s.title.c_str());
  gtk_window_set_default_size(gtk_window(), static_cast<int>(s.width), static_cast<int>(s.height));
  GdkGeometry geometry{};
  int hints = 0;
  // Minimum and maximum hints are each set only when both of their dimensions are given; one
  // dimension alone is ignored.
  if (s.min_width && s.min_height) {
    geometry.min_width = static_cast<int>(*s.min_width);
    geometry.min_height = static_cast<int>(*s.min_height);
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (s.max_width && s.max_height) {
    geometry.max_width = static_cast<int>(*s.max_width);
    geometry.max_height = static_cast<int>(*s.max_height);
    hints |= GDK_HINT_MAX_SIZE;
  }
  // Geometry hints are applied only when at least one pair was given.
  if (hints) gtk_window_set_geometry_hints(gtk_window(), nullptr, &geometry, GdkWindowHints(hints));
  gtk_window_set_resizable(gtk_window(), s.resizable);
  gtk_window_set_decorated(gtk_window(), s.decorations);
  gtk_window_set_accept_focus(gtk_window(), s.focus);

  const Icon& icon = backend.core().manifest.window_icon;
  // The icon is used only when rgba holds exactly width × height × 4 bytes, so the pixbuf, with a
  // row stride of width × 4 and alpha, never reads past the buffer; a zero width skips the icon.
  if (icon.width && icon.rgba.size() == std::size_t(icon.width) * icon.height * 4) {
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width), int(icon.height), int(icon.width) * 4);
    gtk_window_set_icon(gtk_window(), pixbuf);
    // The pixbuf keeps its own reference to the bytes and the window one to the pixbuf, so both
    // local references can go.
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
  }

  content_ = webkit_user_content_manager_new();
  // Registering the handler with replies gives on_message a reply object. The detail in the signal
  // name below has to match kMessageHandler.
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kMessageHandler,
                                                                         nullptr);
  g_signal_connect(content_, "script-message-with-reply-received::velundar", G_CALLBACK(on_message),
                   this);
  // Every view shares the backend's web context, with its local scheme and download handling, and
  // each has its own content manager for its scripts and messages.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", backend.context(),
                                       "user-content-manager", content_, nullptr));
  // A page restored from the cache would hold a page API the bridge no longer answers.
  g_object_set(webkit_web_view_get_settings(view_), "enable-page-cache", FALSE, nullptr);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  // Ahead of the engine's own handlers, which would navigate to a dropped file.
  g_signal_connect(view_, "drag-motion", G_CALLBACK(on_drag_motion), this);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(on_drag_leave), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data_received), this);
  // The view is the window's only child and fills it.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  // on_destroy clears window_ and view_, which the methods below test to report a closed window.
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);

  // Both are requested before the window is shown by open; GTK applies them when the window is
  // mapped.
  if (s.maximized) gtk_window_maximize(gtk_window());
  if (s.fullscreen) gtk_window_fullscreen(gtk_window());
}

WebWindow::~WebWindow() {
  // After a destroy, window_ is null and GTK has already taken the widgets down, so only the
  // content manager is left. Disconnecting first keeps on_destroy, and with it backend_.exit, from
  // running during this teardown.
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(window_);
  }
  g_signal_handlers_disconnect_by_data(content_, this);
  for (WebKitUserScript* script : scripts_) webkit_user_script_unref(script);
  g_object_unref(content_);
}

void WebWindow::open(const std::string& url) {
  // The load starts before the window is shown.
  webkit_web_view_load_uri(view_, url.c_str());
  gtk_widget_show_all(window_);
}

std::expected<bool, std::string> WebWindow::is_fullscreen() {
  if (!window_) return std::unexpected(std::string("window is closed"));
  // A pending request counts as the state until on_window_state sees the window manager agree.
  return wanted_fullscreen_.value_or((state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0);
}

std::expected<void, std::string> WebWindow::set_fullscreen(bool on) {
  if (!window_) return std::unexpected(std::string("window is closed"));
  // The window manager confirms later (or never, without one); until then the request is
  // the state, so that reading right after setting gives what was set.
  wanted_fullscreen_ = on;
  if (on)
    gtk_window_fullscreen(gtk_window());
  else
    gtk_window_unfullscreen(gtk_window());
  return {};
}

std::expected<void, std::string> WebWindow::navigate(const std::string& url) {
  if (!view_) return std::unexpected(std::string("window is closed"));
  webkit_web_view_load_uri(view_, url.c_str());
  return {};
}

std::string WebWindow::url() {
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  // A closed window, or a view without a URI yet, gives "".
  return uri ? uri : "";
}

// All windows share the core's one bridge, which tells them apart by label.
Bridge& WebWindow::bridge() const { return backend_.core().bridge; }

void WebWindow::send(const std::string& json_text) {
  // GVariant strings must be UTF-8; a payload that is not has no way into the page.
  if (!view_ || !g_utf8_validate(json_text.data(), gssize(json_text.size()), nullptr)) return;
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  // The JSON text goes in as the function argument named "t", which kReceiveBody reads.
  g_variant_builder_add(&args, "{sv}", "t", g_variant_new_string(json_text.c_str()));
  webkit_web_view_call_async_javascript_function(
      view_, kReceiveBody, -1, g_variant_builder_end(&args), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                            result, &error);
        if (v) g_object_unref(v);
        if (error) g_error_free(error);
      },
      nullptr);
}

void WebWindow::set_scripts(const std::vector<std::string>& sources) {
  // The new scripts go in before the old ones come out, so a document created in between still
  // gets a page API (the bridge answers both), and a second definition fails quietly.
  std::vector<WebKitUserScript*> added;
  for (const std::string& source : sources) {
    // Top frame only, at document start, so the scripts run before any page script in that
    // document.
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    added.push_back(script);
  }
  // Each old script is removed from the content manager and its reference dropped.
  for (WebKitUserScript* old : scripts_) {
    webkit_user_content_manager_remove_script(content_, old);
    webkit_user_script_unref(old);
  }
  scripts_ = std::move(added);
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer) {
  // Other decision types, such as responses and new-window requests, keep WebKit's default
  // handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  // The window has no navigation controls: a page the view cannot show would strand the till
  // on the engine's error page, so such a navigation does not happen and the page stays.
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // FALSE leaves the decision to WebKit, which then uses the navigation.
  if (can_show(uri ? uri : "")) return FALSE;
  // Ignoring the decision and returning TRUE marks it handled, so the current page stays.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void WebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  // Only the start and commit events reach the bridge; redirects and finishes are not reported.
  if (event == WEBKIT_LOAD_STARTED) {
    w->bridge().load_started(w->label_);
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    const char* uri = webkit_web_view_get_uri(view);
    w->bridge().committed(w->label_, uri ? uri : "");
  }
}

gboolean WebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar*, GError*,
                                   gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  // A failure at or after commit leaves the new document in place, so only a failure before it
  // tells the bridge that the old page stays.
  if (event != WEBKIT_LOAD_COMMITTED && event != WEBKIT_LOAD_FINISHED)
    w->bridge().load_failed(w->label_);
  // FALSE keeps WebKit's default handling of the failure.
  return FALSE;
}

gboolean WebWindow::on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time,
                                   gpointer) {
  if (!foreign_uri_drag(context)) return FALSE;
  // Accepting as a copy and returning TRUE keeps the engine's own motion handling out of a drag
  // the shell takes.
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void WebWindow::on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer) {
  // The engine does not see the leave of a drag it never saw enter.
  if (foreign_uri_drag(context)) g_signal_stop_emission_by_name(widget, "drag-leave");
}

gboolean WebWindow::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                                 gpointer) {
  if (!foreign_uri_drag(context)) return FALSE;
  // Asks for the URI list; it arrives in on_drag_data_received.
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
  return TRUE;
}

void WebWindow::on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                      GtkSelectionData* data, guint, guint time, gpointer self) {
  if (!foreign_uri_drag(context)) return;
  // Stopping the signal keeps the engine from getting the data and navigating to the file.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<std::string> paths;
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** u = uris; *u; ++u) {
      // URIs that are not local files, such as http links, fail to convert and are skipped.
      if (gchar* file = g_filename_from_uri(*u, nullptr, nullptr)) {
        // The display name is the UTF-8 form of the path, which can differ from its bytes on disk.
        gchar* shown = g_filename_display_name(file);
        paths.emplace_back(shown);
        g_free(shown);
        g_free(file);
      }
    }
    g_strfreev(uris);
  }
  // The drop is finished as a success, without deleting the source, even when no URI was a local
  // file.
  gtk_drag_finish(context, TRUE, FALSE, time);
  auto* w = static_cast<WebWindow*>(self);
  const double scale = gtk_widget_get_scale_factor(widget);
  // The drop point is scaled to device pixels like the built-ins' results. Nothing is reported
  // when no path was found.
  if (!paths.empty()) w->bridge().files_dropped(w->label_, std::move(paths), x * scale, y * scale);
}

gboolean WebWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  // state_ keeps the window manager's last report, which the flag built-ins and is_fullscreen
  // read.
  w->state_ = event->new_window_state;
  // A pending fullscreen request is cleared only once a report agrees with it; a report that
  // disagrees leaves the request in force.
  if (w->wanted_fullscreen_ &&
      *w->wanted_fullscreen_ == ((w->state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0))
    w->wanted_fullscreen_.reset();
  return FALSE;
}

void WebWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  // Any window's destruction also ends the main loop with code 0.
  w->window_ = nullptr;
  w->view_ = nullptr;
  w->backend_.exit(0);
}

gboolean WebWindow::on_message(WebKitUserContentManager*, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer self) {
  // The page API sends text; anything else was not sent by it.
  if (!jsc_value_is_string(value)) return TRUE;
  auto* w = static_cast<WebWindow*>(self);
  gchar* text = jsc_value_to_string(value);
  // The reply is answered when the bridge calls the function below, which may be later. If that
  // function is destroyed uncalled, HeldReply releases the reply unanswered.
  auto held = std::make_unique<HeldReply>(reply, jsc_value_get_context(value));
  w->bridge().message(w->label_, text ? text : "", [held = std::move(held)](std::string answer) {
    // The answer is made in the same JS context as the message that asked.
    JSCValue* v = jsc_value_new_string(held->context, answer.c_str());
    webkit_script_message_reply_return_value(held->reply, v);
    g_object_unref(v);
  });
  g_free(text);
  return TRUE;
}

// --- GtkBackend --------------------------------------------------------------

GtkBackend::~GtkBackend() {
  // The windows go first, while the web context and the loop they use still exist.
  windows_.clear();
  if (context_) g_object_unref(context_);
  if (loop_) g_main_loop_unref(loop_);
}

std::expected<void, std::string> GtkBackend::start(AppCore& core) {
  core_ = &core;
  main_ = std::this_thread::get_id();
  // The error names the DISPLAY value when it is set.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return std::unexpected(display
                               ? fmt::format("Gtk(\"cannot open display {}\")", display)
                               : std::string("Gtk(\"cannot open display: DISPLAY is not set\")"));
  }
  loop_ = g_main_loop_new(nullptr, FALSE);

  // One web context serves every view.
  context_ = webkit_web_context_new();
  // The till has no use for downloads, and a page must not write into the user's folders.
  g_signal_connect(context_, "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                     // Every download is cancelled as soon as it starts.
                     webkit_download_cancel(download);
                   }),
                   nullptr);
  // Requests on the local scheme are answered by serve_local with this backend.
  webkit_web_context_register_uri_scheme(context_, kLocalScheme, serve_local, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  // Local: no remote page may load or navigate to it. Secure: the loading page is a secure
  // context like the service's https pages.
  webkit_security_manager_register_uri_scheme_as_local(security, kLocalScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, kLocalScheme);

  // Windows are created in manifest order. Each is attached to the bridge before open starts its
  // first load, so that load's signals find it there.
  for (const WindowSettings& s : core.manifest.config.windows) {
    auto w = std::make_shared<WebWindow>(*this, s);
    windows_.push_back(w);
    core.bridge.attach(w->label());
    w->open(std::string(s.url.buffer()));
    // open shows every window, so an invisible one is hidden right after it has been realized.
    if (!s.visible) gtk_widget_hide(GTK_WIDGET(w->gtk_window()));
  }
  // Runs once run has entered the loop.
  post([this] { core_->loop_started(); });
  return {};
}

void GtkBackend::serve_local(WebKitURISchemeRequest* request, gpointer self) {
  const AssetMap& assets = static_cast<GtkBackend*>(self)->core_->manifest.assets;
  const char* raw = webkit_uri_scheme_request_get_path(request);
  const std::string_view path = raw ? raw : "";
  const std::string* body = lookup_asset(assets, path);
  if (!body) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // Anything but an exact hit was answered by one of the ".html" fallbacks.
  const std::string key = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
  const std::string mime = assets.contains(key) ? mime_of(key) : "text/html";
  // The asset map lives as long as the application, so the stream can borrow it.
  GInputStream* stream =
      g_memory_input_stream_new_from_data(body->data(), gssize(body->size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, gint64(body->size()), mime.c_str());
  g_object_unref(stream);
}

int GtkBackend::run() {
  g_main_loop_run(loop_);
  // exit_code_ is whatever exit set before it quit the loop, or its initial value.
  return exit_code_;
}

void GtkBackend::post(std::move_only_function<void()> fn) {
  // GLib lets g_idle_add_full be called from any thread; the function runs later on the loop's
  // thread, at default priority.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new Posted{std::move(fn)}, free_posted);
}

void GtkBackend::set_page_scripts(std::string_view webview,
                                  const std::vector<std::string>& scripts) {
  // An unknown label or a closed window is ignored.
  if (auto w = web_window(webview)) w->set_scripts(scripts);
}

std::string GtkBackend::page_transport() const {
  // A JavaScript expression that yields the handler's bound postMessage, or null without the
  // handler. The braces are doubled because fmt would otherwise read them as fields.
  return fmt::format(
      "(function (h) {{ h = h && h.{0}; return h ? h.postMessage.bind(h) : null; }})"
      "(window.webkit && window.webkit.messageHandlers)",
      kMessageHandler);
}

void GtkBackend::send_to_page(std::string_view webview, std::string json_text) {
  if (auto w = web_window(webview)) w->send(json_text);
}

bool GtkBackend::is_local_url(std::string_view url) const { return webkitgtk::is_local_url(url); }

std::shared_ptr<WebWindow> GtkBackend::web_window(std::string_view label) const {
  // Closed windows stay in windows_, but lose their view, so they are not found here.
  for (const auto& w : windows_)
    if (w->label() == label && w->view()) return w;
  return nullptr;
}

std::shared_ptr<Window> GtkBackend::window(std::string_view label) { return web_window(label); }

bool GtkBackend::builtin(Invoke& call) { return handle_builtin(*this, call); }

void GtkBackend::exit(int code) {
  exit_code_ = code;
  // The code is stored even when no loop has been created yet.
  if (loop_) g_main_loop_quit(loop_);
}

}  // namespace platform::shell::webkitgtk

namespace platform::shell {
// On this platform the default backend is the GTK one.
std::unique_ptr<Backend> make_default_backend() {
  return std::make_unique<webkitgtk::GtkBackend>();
}
}  // namespace platform::shell
