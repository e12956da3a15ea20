#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/app_handle.hpp"
#include "platform/shell/bridge_gate.hpp"
#include "platform/shell/invoke.hpp"

namespace platform::shell {

class AppCore;

// The event a web view's page gets when files are dropped onto it:
// {"paths": [...], "position": {"x": ..., "y": ...}} (physical pixels, in the web view).
inline constexpr const char* kFileDropEvent = "file-drop";

// The command bridge of every web view: the message schema and its reader, the per-navigation
// secret and gate, the answer envelope, the hop of answers and events to the main thread, the
// listeners and the page API. The backend reports what its engine saw and carries texts to and
// from the page; everything here runs on the main thread.
class Bridge {
 public:
  explicit Bridge(AppCore& core) : core_(core) {}
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // --- what the backend reports ------------------------------------------------------------
  // A web view was made: its first document gets the page scripts.
  void attach(std::string_view webview);
  // A top-level load began: the page is leaving, and documents made from now on get a new
  // secret.
  void load_started(std::string_view webview);
  // That load ended before a document committed: the page stays.
  void load_failed(std::string_view webview);
  // A new top-level document committed; `url` is the view's URL at that moment.
  void committed(std::string_view webview, std::string_view url);
  // Carries one answer text back to the page that sent the message; called at most once, on
  // the main thread. A dropped message's reply is destroyed without being called.
  using Reply = std::move_only_function<void(std::string)>;
  // One message text from the page's transport.
  void message(std::string_view webview, std::string_view text, Reply reply);
  // Files were dropped onto the web view at (x, y), physical pixels.
  void files_dropped(std::string_view webview, std::vector<std::string> paths, double x, double y);

  // --- what the core uses -------------------------------------------------------------------
  // Hands the event to the listeners of every web view, or of the one named.
  void emit(const std::optional<std::string>& target, std::string_view event, const Json& payload);
  bool add_listener(std::string_view webview, std::int64_t id, std::string event);
  bool remove_listener(std::string_view webview, std::int64_t id);
  // The listeners of the web view's current document, id to event name; null for no such view.
  const std::map<std::int64_t, std::string>* listeners(std::string_view webview) const;

 private:
  struct View {
    BridgeGate gate;
    std::map<std::int64_t, std::string> listeners;
  };
  View* find(std::string_view webview);
  void renew_scripts(std::string_view webview, View& view);
  // The page's answer channel: the answer is made into text where it is produced and carried
  // to the page on the main thread.
  Answer answer_through(Reply reply);

  AppCore& core_;
  std::map<std::string, View, std::less<>> views_;
  std::optional<std::vector<std::string>> additions_;  // the scripts after the page API
};

}  // namespace platform::shell
