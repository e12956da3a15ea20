#include "webkitgtk.hpp"

#include <fmt/format.h>

#include <boost/json.hpp>
#include <cstdlib>
#include <cstring>

#include "scripts.hpp"

namespace platform::shell::webkitgtk {
namespace {

struct Posted {
  std::function<void()> fn;
};

gboolean run_posted(gpointer data) {
  static_cast<Posted*>(data)->fn();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<Posted*>(data); }

std::string mime_of(std::string_view path) {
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

// The page's answer, always a value: the promise is settled by the injected script, so a
// rejection reaches the page as the plain text. It travels as JSON text that the page parses:
// an object handed over as a value loses its key order on the way to the web process.
void send_reply(WebKitScriptMessageReply* reply, JSCContext* context, const Result& result) {
  boost::json::object o;
  if (result) {
    o["ok"] = true;
    o["value"] = *result;
  } else {
    o["ok"] = false;
    o["error"] = result.error();
  }
  const std::string text = boost::json::serialize(o);
  JSCValue* value = jsc_value_new_string(context, text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

}  // namespace

bool is_local_url(std::string_view url) {
  const std::string_view scheme(kLocalScheme);
  return url.size() > scheme.size() && url[scheme.size()] == ':' &&
         g_ascii_strncasecmp(url.data(), scheme.data(), scheme.size()) == 0;
}

// --- WebWindow ---------------------------------------------------------------

WebWindow::WebWindow(GtkBackend& backend, const WindowSettings& s)
    : backend_(backend), label_(s.label) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(gtk_window(), s.title.c_str());
  gtk_window_set_default_size(gtk_window(), static_cast<int>(s.width), static_cast<int>(s.height));
  GdkGeometry geometry{};
  int hints = 0;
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
  if (hints) gtk_window_set_geometry_hints(gtk_window(), nullptr, &geometry, GdkWindowHints(hints));
  gtk_window_set_resizable(gtk_window(), s.resizable);
  gtk_window_set_decorated(gtk_window(), s.decorations);
  gtk_window_set_accept_focus(gtk_window(), s.focus);

  const Icon& icon = backend.core().manifest.window_icon;
  if (icon.width && icon.rgba.size() == std::size_t(icon.width) * icon.height * 4) {
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width), int(icon.height), int(icon.width) * 4);
    gtk_window_set_icon(gtk_window(), pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
  }

  content_ = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kMessageHandler,
                                                                         nullptr);
  g_signal_connect(content_, "script-message-with-reply-received::velundar", G_CALLBACK(on_message),
                   this);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", backend.context(),
                                       "user-content-manager", content_, nullptr));
  // A page restored from the cache would keep a secret that is no longer accepted.
  g_object_set(webkit_web_view_get_settings(view_), "enable-page-cache", FALSE, nullptr);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);

  if (s.maximized) gtk_window_maximize(gtk_window());
  if (s.fullscreen) gtk_window_fullscreen(gtk_window());
  renew_scripts();
}

WebWindow::~WebWindow() {
  for (WebKitUserScript* script : scripts_) webkit_user_script_unref(script);
  if (content_) g_object_unref(content_);
}

void WebWindow::open(const std::string& url) {
  webkit_web_view_load_uri(view_, url.c_str());
  gtk_widget_show_all(window_);
}

std::expected<bool, std::string> WebWindow::is_fullscreen() {
  if (!window_) return std::unexpected(std::string("window is closed"));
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
  return uri ? uri : "";
}

bool WebWindow::add_listener(std::int64_t id, std::string event) {
  return listeners_.emplace(id, std::move(event)).second;
}

void WebWindow::remove_listener(std::int64_t id) { listeners_.erase(id); }

void WebWindow::dispatch(const std::string& event, const Json& payload) {
  const auto& secret = gate_.document_secret();
  if (!view_ || !secret) return;
  bool wanted = false;
  for (const auto& [id, name] : listeners_) wanted = wanted || name == event;
  if (!wanted) return;
  // The payload travels as a JSON text argument and is parsed by the page: data, not script.
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "s", g_variant_new_string(secret->c_str()));
  g_variant_builder_add(&args, "{sv}", "e", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&args, "{sv}", "p",
                        g_variant_new_string(boost::json::serialize(payload).c_str()));
  webkit_web_view_call_async_javascript_function(
      view_, kDispatchBody, -1, g_variant_builder_end(&args), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                            result, &error);
        if (v) g_object_unref(v);
        if (error) g_error_free(error);
      },
      nullptr);
}

void WebWindow::renew_scripts() {
  const std::string& secret = gate_.issue();
  // The new scripts go in before the old ones come out, so a document created in between still
  // gets an API; the old one's secret is still accepted and a second definition fails quietly.
  std::vector<WebKitUserScript*> added;
  for (const std::string& source : backend_.page_scripts(secret)) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    added.push_back(script);
  }
  for (WebKitUserScript* old : scripts_) {
    webkit_user_content_manager_remove_script(content_, old);
    webkit_user_script_unref(old);
  }
  scripts_ = std::move(added);
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision*,
                                     WebKitPolicyDecisionType type, gpointer self) {
  // Before the navigation goes on, so the document it makes (in whichever web process)
  // starts with the new script.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
    static_cast<WebWindow*>(self)->renew_scripts();
  return FALSE;
}

void WebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      w->gate_.load_started();
      w->renew_scripts();
      break;
    case WEBKIT_LOAD_COMMITTED: {
      const char* uri = webkit_web_view_get_uri(view);
      w->gate_.committed(uri ? uri : "");
      w->listeners_.clear();
      break;
    }
    case WEBKIT_LOAD_REDIRECTED:
    case WEBKIT_LOAD_FINISHED:
      break;
  }
}

gboolean WebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar*, GError*,
                                   gpointer self) {
  if (event != WEBKIT_LOAD_COMMITTED && event != WEBKIT_LOAD_FINISHED)
    static_cast<WebWindow*>(self)->gate_.load_failed();
  return FALSE;
}

gboolean WebWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  w->state_ = event->new_window_state;
  if (w->wanted_fullscreen_ &&
      *w->wanted_fullscreen_ == ((w->state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0))
    w->wanted_fullscreen_.reset();
  return FALSE;
}

void WebWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  w->window_ = nullptr;
  w->view_ = nullptr;
  w->backend_.exit(0);
}

gboolean WebWindow::on_message(WebKitUserContentManager*, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<WebWindow*>(self)->handle_message(value, reply);
  return TRUE;
}

void WebWindow::handle_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  // Only {secret, cmd, args} with those types; anything else is dropped unanswered.
  gchar* text = jsc_value_is_object(value) ? jsc_value_to_json(value, 0) : nullptr;
  if (!text) return;
  boost::system::error_code ec;
  Json message = boost::json::parse(text, ec);
  g_free(text);
  const auto* o = ec ? nullptr : message.if_object();
  if (!o || o->size() != 3) return;
  const auto* secret = o->if_contains("secret");
  const auto* cmd = o->if_contains("cmd");
  const auto* args = o->if_contains("args");
  if (!secret || !secret->is_string() || !cmd || !cmd->is_string() || !args || !args->is_object())
    return;
  // The caller is the top-level document as the view shows it now, never what the page says.
  const std::string uri = url();
  if (!gate_.accept(secret->get_string(), uri)) return;

  Invoke call;
  call.command = std::string(cmd->get_string());
  call.args = args->get_object();
  call.webview_label = label_;
  call.window = shared_from_this();
  call.origin = CallerOrigin{is_local_url(uri), uri};
  call.app = backend_.core().handle();

  webkit_script_message_reply_ref(reply);
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  GtkBackend* backend = &backend_;
  call.answer = Answer([backend, reply, context](Result result) {
    auto finish = [reply, context, result = std::move(result)] {
      send_reply(reply, context, result);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    };
    if (backend->on_main_thread())
      finish();
    else
      backend->post(std::move(finish));
  });
  backend_.core().deliver(std::move(call));
}

// --- GtkBackend --------------------------------------------------------------

GtkBackend::~GtkBackend() {
  if (loop_) g_main_loop_unref(loop_);
}

std::expected<void, std::string> GtkBackend::start(AppCore& core) {
  core_ = &core;
  main_ = std::this_thread::get_id();
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return std::unexpected(display
                               ? fmt::format("Gtk(\"cannot open display {}\")", display)
                               : std::string("Gtk(\"cannot open display: DISPLAY is not set\")"));
  }
  loop_ = g_main_loop_new(nullptr, FALSE);

  for (const std::string& name : core.manifest.injected_scripts) {
    if (name == "shell") continue;
    std::string script;
    for (const auto& p : core.plugins)
      if (p->name() == name) script = p->init_script();
    if (!script.empty()) additions_.push_back(std::move(script));
  }

  context_ = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context_, kLocalScheme, serve_local, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  // Local: no remote page may load or navigate to it. Secure: the loading page is a secure
  // context like the service's https pages.
  webkit_security_manager_register_uri_scheme_as_local(security, kLocalScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, kLocalScheme);

  for (const WindowSettings& s : core.manifest.config.windows) {
    auto w = std::make_shared<WebWindow>(*this, s);
    windows_.push_back(w);
    w->open(std::string(s.url.buffer()));
    if (!s.visible) gtk_widget_hide(GTK_WIDGET(w->gtk_window()));
  }
  post([this] { core_->loop_started(); });
  return {};
}

std::vector<std::string> GtkBackend::page_scripts(const std::string& secret) const {
  std::vector<std::string> out;
  out.push_back(shell_api_script(secret));
  out.insert(out.end(), additions_.begin(), additions_.end());
  return out;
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
  return exit_code_;
}

void GtkBackend::post(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new Posted{std::move(fn)}, free_posted);
}

void GtkBackend::emit(std::optional<std::string> target, const std::string& event,
                      const Json& payload) {
  for (const auto& w : windows_)
    if (!target || *target == w->label()) w->dispatch(event, payload);
}

std::shared_ptr<WebWindow> GtkBackend::web_window(std::string_view label) const {
  for (const auto& w : windows_)
    if (w->label() == label && w->view()) return w;
  return nullptr;
}

std::shared_ptr<Window> GtkBackend::window(std::string_view label) { return web_window(label); }

bool GtkBackend::builtin(Invoke& call) { return handle_builtin(*this, call); }

void GtkBackend::exit(int code) {
  exit_code_ = code;
  if (loop_) g_main_loop_quit(loop_);
}

}  // namespace platform::shell::webkitgtk

namespace platform::shell {
std::unique_ptr<Backend> make_default_backend() {
  return std::make_unique<webkitgtk::GtkBackend>();
}
}  // namespace platform::shell
