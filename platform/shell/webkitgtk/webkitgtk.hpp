#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge_gate.hpp"
#include "platform/shell/app.hpp"

namespace platform::shell::webkitgtk {

inline constexpr const char* kLocalScheme = "velundar";
inline constexpr const char* kShellVersion = "1.0.0";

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
  // Hands an event to the page's listeners of that name, if it has any.
  void dispatch(const std::string& event, const Json& payload);
  bool add_listener(std::int64_t id, std::string event);
  void remove_listener(std::int64_t id);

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
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);

  void renew_scripts();
  void handle_message(JSCValue* value, WebKitScriptMessageReply* reply);

  GtkBackend& backend_;
  std::string label_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::vector<WebKitUserScript*> scripts_;  // the page scripts now installed
  BridgeGate gate_;
  std::map<std::int64_t, std::string> listeners_;  // of the committed document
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
  void post(std::function<void()> fn) override;
  bool on_main_thread() const override { return std::this_thread::get_id() == main_; }
  void emit(std::optional<std::string> target, const std::string& event,
            const Json& payload) override;
  std::shared_ptr<Window> window(std::string_view label) override;
  bool builtin(Invoke& call) override;
  void exit(int code) override;

  AppCore& core() const { return *core_; }
  WebKitWebContext* context() const { return context_; }
  const std::vector<std::shared_ptr<WebWindow>>& windows() const { return windows_; }
  std::shared_ptr<WebWindow> web_window(std::string_view label) const;
  // The scripts injected into every top-level document, in order, for this secret.
  std::vector<std::string> page_scripts(const std::string& secret) const;

 private:
  static void serve_local(WebKitURISchemeRequest* request, gpointer self);

  AppCore* core_ = nullptr;
  std::thread::id main_;
  GMainLoop* loop_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  std::vector<std::shared_ptr<WebWindow>> windows_;
  std::vector<std::string> additions_;  // the scripts after the shell's own
  int exit_code_ = 0;
};

// The shell's built-in commands ("event.*", "app.*", "window.*", "webview.*", ...).
bool handle_builtin(GtkBackend& backend, Invoke& call);

bool is_local_url(std::string_view url);

}  // namespace platform::shell::webkitgtk
