#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/app.hpp"

namespace platform::shell::headless {

inline constexpr const char* kLocalUrl = "velundar://localhost/";

class HeadlessBackend;

// A window without a screen: it keeps the state a real one would and can be told to fail.
class HeadlessWindow final : public Window {
 public:
  explicit HeadlessWindow(std::string label, std::string url)
      : label_(std::move(label)), url_(std::move(url)) {}
  std::string label() const override { return label_; }
  std::expected<bool, std::string> is_fullscreen() override;
  std::expected<void, std::string> set_fullscreen(bool on) override;
  std::expected<void, std::string> navigate(const std::string& url) override;
  std::string url() override;
  void show(std::string url);  // what the view's URL reads from now on

  std::optional<std::string> fail_query, fail_set, fail_navigate;  // error texts to report
  bool fullscreen = false;
  std::vector<std::string> navigations;

 private:
  std::string label_;
  std::mutex mu_;
  std::string url_;
};

// An event as the page API's receiver of a web view got it (the document's secret checked).
struct Event {
  std::string webview;
  std::string name;
  Json payload;
};

// The page's side of one call: answered once the bridge has sent the answer text back.
class PendingCall {
 public:
  explicit PendingCall(HeadlessBackend& backend);
  bool answered() const;
  // Runs the event loop (this thread stands for it) until the answer is there; a call still
  // unanswered after `limit` gives the text "no answer". An answer the page could not read
  // gives "invalid answer", as in the page API. The answer is handed over once.
  Result get(std::chrono::milliseconds limit = std::chrono::seconds(30));
  // The answer's text as it reached the page, unread; nothing when unanswered after `limit`.
  // Handed over once, as get() is.
  std::optional<std::string> text(std::chrono::milliseconds limit = std::chrono::seconds(30));
  std::thread::id answered_on() const;  // the thread the answer reached the page on

 private:
  friend class HeadlessBackend;
  struct State {
    mutable std::mutex mu;
    std::optional<std::string> text;
    std::thread::id thread;
  };
  HeadlessBackend* backend_;
  std::shared_ptr<State> state_;
};

// Calls are made by the test on its own thread, which stands for the event loop. Each web view
// shows a page: a document that holds the secret of the scripts installed when it was made, and
// speaks to the bridge through the same message texts as the page API.
class HeadlessBackend final : public Backend {
 public:
  HeadlessBackend();

  // A call of the page API. The page comes first: when the view's document is not at `origin`
  // (the local origin or that URL), a new one is loaded there.
  PendingCall call(std::string command, boost::json::object args = {},
                   CallerOrigin origin = {true, ""}, std::string webview = "main");
  // A message text as the transport carries it, from the view's current document.
  PendingCall send(std::string_view webview, std::string text);
  // The text the page API would send: its document's secret, the command as a JSON string
  // text and the arguments as a JSON object text (lone surrogates may stay as escapes).
  std::string message_text(std::string_view webview, std::string_view command_json,
                           std::string_view args_json) const;
  // A top-level load: started, then committed with a new document holding the current scripts.
  void load(std::string_view webview, std::string url);
  // The parts of a load, for the orders a real engine can report them in.
  void start_load(std::string_view webview, std::string url);
  void create_document(std::string_view webview);  // the document holds the scripts of now
  void commit(std::string_view webview);
  void fail_load(std::string_view webview);
  // The secret the view's document holds (from its page API script).
  std::optional<std::string> document_secret(std::string_view webview) const;
  const std::vector<std::string>& page_scripts(std::string_view webview) const;
  void drop_files(std::string_view webview, std::vector<std::string> paths, double x, double y);

  std::vector<Event> events() const;
  std::size_t texts_sent() const;  // JSON texts handed to any page, read or not
  std::shared_ptr<HeadlessWindow> headless_window(std::string_view label) const;
  // Runs what other threads posted to the event loop.
  void pump();
  // Pumps until the predicate holds or the time runs out; true when it held.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

  std::expected<void, std::string> start(AppCore& core) override;
  int run() override;
  void exit(int code) override;
  void post(std::move_only_function<void()> fn) override;
  bool on_main_thread() const override { return std::this_thread::get_id() == main_; }
  void set_page_scripts(std::string_view webview, const std::vector<std::string>& scripts) override;
  std::string page_transport() const override { return "null"; }
  void send_to_page(std::string_view webview, std::string json_text) override;
  std::shared_ptr<Window> window(std::string_view label) override;
  bool is_local_url(std::string_view url) const override;
  bool builtin(Invoke&) override { return false; }

 private:
  struct View {
    std::shared_ptr<HeadlessWindow> window;
    std::vector<std::string> scripts;   // what the next document gets
    std::optional<std::string> secret;  // what the current document holds
    std::string committed;              // the current document's URL
    std::string loading;                // the URL of the load under way
  };
  View& view(std::string_view label);
  const View& view(std::string_view label) const;

  AppCore* core_ = nullptr;
  std::thread::id main_;
  std::map<std::string, View, std::less<>> views_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::move_only_function<void()>> posted_;
  std::vector<Event> events_;
  std::size_t texts_sent_ = 0;
  std::optional<int> exit_code_;
};

}  // namespace platform::shell::headless
