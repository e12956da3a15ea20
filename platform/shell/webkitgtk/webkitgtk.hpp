#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/app.hpp"

namespace platform::shell::webkitgtk {

inline constexpr const char* kLocalScheme = "velundar";
// Name of the script message handler the page's transport posts to.
inline constexpr const char* kMessageHandler = "velundar";

class GtkBackend;

// A GTK window holding one web view of the same label.
class WebWindow final : public Window, public std::enable_shared_from_this<WebWindow> {
 public:
  WebWindow(GtkBackend& backend, const WindowSettings& settings);
  ~WebWindow() override;

  std::string label() const override { return label_; }
  std::expected<bool, std::string> is_fullscreen() override;
  std::expected<void, std::string> set_fullscreen(bool on) override;
  std::expected<void, std::string> navigate(const std::string& url) override;
  std::string url() override;

  void open(const std::string& url);
  void set_scripts(const std::vector<std::string>& sources);
  // Hands the text to the page API's receiver in the top document.
  void send(const std::string& json_text);

  GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
  WebKitWebView* view() const { return view_; }
  GdkWindowState state() const { return state_; }

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint, gint, guint time, gpointer);
  static void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint, gint, guint time, gpointer);
  static void on_drag_data_received(GtkWidget*, GdkDragContext*, gint x, gint y,
                                    GtkSelectionData* data, guint, guint time, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);

  Bridge& bridge() const;

  GtkBackend& backend_;
  std::string label_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::vector<WebKitUserScript*> scripts_;  // the page scripts now installed
  GdkWindowState state_ = GdkWindowState(0);
  // Asked for but not yet confirmed by the window manager; the state to report meanwhile.
  std::optional<bool> wanted_fullscreen_;
};

class GtkBackend final : public Backend {
 public:
  GtkBackend() = default;
  ~GtkBackend() override;

  std::expected<void, std::string> start(AppCore& core) override;
  int run() override;
  void exit(int code) override;
  void post(std::move_only_function<void()> fn) override;
  bool on_main_thread() const override { return std::this_thread::get_id() == main_; }
  void set_page_scripts(std::string_view webview, const std::vector<std::string>& scripts) override;
  std::string page_transport() const override;
  void send_to_page(std::string_view webview, std::string json_text) override;
  std::shared_ptr<Window> window(std::string_view label) override;
  bool is_local_url(std::string_view url) const override;
  bool builtin(Invoke& call) override;

  AppCore& core() const { return *core_; }
  WebKitWebContext* context() const { return context_; }
  const std::vector<std::shared_ptr<WebWindow>>& windows() const { return windows_; }
  std::shared_ptr<WebWindow> web_window(std::string_view label) const;

 private:
  static void serve_local(WebKitURISchemeRequest* request, gpointer self);

  AppCore* core_ = nullptr;
  std::thread::id main_;
  GMainLoop* loop_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  std::vector<std::shared_ptr<WebWindow>> windows_;
  int exit_code_ = 0;
};

// The backend's built-in commands ("window.*", "webview.*").
bool handle_builtin(GtkBackend& backend, Invoke& call);

bool is_local_url(std::string_view url);

// True for a URL whose scheme the web view can show: a navigation elsewhere (mailto:, an
// unknown scheme) would only replace the page with the engine's error page.
bool can_show(std::string_view url);

}  // namespace platform::shell::webkitgtk
