/*
 * A screenless backend for tests: windows only keep state, loads are simulated step by step, and
 * page calls go through the Bridge as the page API's message texts. call() reloads the view when
 * needed, builds the text, and send() hands it to the bridge with a callback that fills a
 * PendingCall's shared state. PendingCall then pumps the posted-task queue on the caller's thread
 * until that state holds the answer. mu_ guards the queue, events, sent-text count and exit code;
 * views_ is used without a lock.
 */
#include "headless.hpp"

#include <utility>

#include "platform/shell/page_api.hpp"

namespace platform::shell::headless {
namespace {

// A JSON text as the page's JSON.parse reads it: no nesting limit to speak of; null when it is
// not JSON.
Json read_as_page(std::string_view text) {
  boost::json::parse_options options;
  // Far above Boost.JSON's default depth, so deeply nested answers still parse.
  options.max_depth = 1000;
  boost::system::error_code ec;
  Json v = boost::json::parse(text, ec, {}, options);
  // Unparsable text becomes null, which get() reports as "invalid answer" and send_to_page drops.
  return ec ? Json() : v;
}

}  // namespace

std::expected<bool, std::string> HeadlessWindow::is_fullscreen() {
  // A test sets a fail_ text to make the method report it instead of acting.
  if (fail_query) return std::unexpected(*fail_query);
  return fullscreen;
}

std::expected<void, std::string> HeadlessWindow::set_fullscreen(bool on) {
  if (fail_set) return std::unexpected(*fail_set);
  fullscreen = on;
  return {};
}

std::expected<void, std::string> HeadlessWindow::navigate(const std::string& url) {
  if (fail_navigate) return std::unexpected(*fail_navigate);
  // The failure check comes first, so a refused navigation is neither recorded nor shown.
  std::lock_guard lock(mu_);
  navigations.push_back(url);
  url_ = url;
  return {};
}

std::string HeadlessWindow::url() {
  std::lock_guard lock(mu_);
  return url_;
}

void HeadlessWindow::show(std::string url) {
  std::lock_guard lock(mu_);
  url_ = std::move(url);
}

// --- PendingCall -------------------------------------------------------------

PendingCall::PendingCall(HeadlessBackend& backend)
    : backend_(&backend), state_(std::make_shared<State>()) {}

bool PendingCall::answered() const {
  std::lock_guard lock(state_->mu);
  return state_->text.has_value();
}

std::thread::id PendingCall::answered_on() const {
  std::lock_guard lock(state_->mu);
  return state_->thread;
}

std::optional<std::string> PendingCall::text(std::chrono::milliseconds limit) {
  // Pumping is needed because the bridge may post the answer to the event loop. The answer is
  // swapped for an empty string, so a later call finds it answered and gets "".
  if (!backend_->pump_until([&] { return answered(); }, limit)) return std::nullopt;
  std::lock_guard lock(state_->mu);
  return std::exchange(*state_->text, std::string());
}

Result PendingCall::get(std::chrono::milliseconds limit) {
  auto t = text(limit);
  if (!t) return std::unexpected(std::string("no answer"));
  // The text goes as it is read, and the value moves out of it: a large answer is held no more
  // often than the page itself would hold it.
  Json answer = read_as_page(std::exchange(*t, std::string()));
  auto* o = answer.if_object();
  const Json* ok = o ? o->if_contains("ok") : nullptr;
  Json* value = o ? o->if_contains("value") : nullptr;
  const Json* error = o ? o->if_contains("error") : nullptr;
  // Only "ok" being the boolean true with a "value" present counts as success; the value is moved
  // out. {"ok":false} without a string "error" gives "invalid answer".
  if (ok && ok->is_bool() && ok->get_bool() && value) return std::move(*value);
  if (error && error->is_string()) return std::unexpected(std::string(error->get_string()));
  return std::unexpected(std::string("invalid answer"));
}

// --- HeadlessBackend ---------------------------------------------------------

HeadlessBackend::HeadlessBackend() : main_(std::this_thread::get_id()) {}

std::expected<void, std::string> HeadlessBackend::start(AppCore& core) {
  core_ = &core;
  for (const auto& w : core.manifest.config.windows) {
    const std::string url(w.url.buffer());
    // Each configured window gets its view, is attached to the bridge, and then loads its start
    // URL.
    views_[w.label].window = std::make_shared<HeadlessWindow>(w.label, url);
    core.bridge.attach(w.label);
    load(w.label, url);
  }
  return {};
}

HeadlessBackend::View& HeadlessBackend::view(std::string_view label) {
  auto it = views_.find(label);
  // An unknown label throws std::out_of_range.
  if (it == views_.end()) throw std::out_of_range("no web view " + std::string(label));
  return it->second;
}

const HeadlessBackend::View& HeadlessBackend::view(std::string_view label) const {
  // The const overload reuses the other one, which itself changes nothing.
  return const_cast<HeadlessBackend*>(this)->view(label);
}

PendingCall HeadlessBackend::call(std::string command, boost::json::object args,
                                  CallerOrigin origin, std::string webview) {
  const std::string url = origin.local ? kLocalUrl : origin.url;
  View& v = view(webview);
  // Reloads when either the committed document or the window's URL differs, e.g. after navigate()
  // moved the window elsewhere.
  if (v.committed != url || v.window->url() != url) load(webview, url);
  return send(webview, message_text(webview, boost::json::serialize(Json(command)),
                                    boost::json::serialize(args)));
}

std::string HeadlessBackend::message_text(std::string_view webview, std::string_view command_json,
                                          std::string_view args_json) const {
  const auto& secret = view(webview).secret;
  std::string text = R"({"secret":)" + boost::json::serialize(Json(secret.value_or("")));
  // The command and argument texts are appended as given rather than reserialized, so escapes in
  // them stay as written.
  text.append(R"(,"cmd":)").append(command_json).append(R"(,"args":)").append(args_json);
  text += '}';
  return text;
}

PendingCall HeadlessBackend::send(std::string_view webview, std::string text) {
  PendingCall pending(*this);
  // The callback captures the shared state, not the PendingCall, so it stays valid after the
  // returned copy is gone; it records which thread answered.
  core_->bridge.message(webview, text, [state = pending.state_](std::string answer) {
    std::lock_guard lock(state->mu);
    state->text = std::move(answer);
    state->thread = std::this_thread::get_id();
  });
  return pending;
}

void HeadlessBackend::load(std::string_view webview, std::string url) {
  // Start, new document, commit: the order an ordinary load reports; tests can call the parts in
  // other orders.
  start_load(webview, std::move(url));
  create_document(webview);
  commit(webview);
}

void HeadlessBackend::start_load(std::string_view webview, std::string url) {
  View& v = view(webview);
  // As in a real view, its URL names the coming page as soon as the load starts.
  v.window->show(url);
  v.loading = std::move(url);
  core_->bridge.load_started(webview);
}

void HeadlessBackend::create_document(std::string_view webview) {
  View& v = view(webview);
  // The secret comes from the first installed script only; a view with no scripts gets a document
  // with no secret.
  v.secret = v.scripts.empty() ? std::nullopt : page_api_secret(v.scripts.front());
}

void HeadlessBackend::commit(std::string_view webview) {
  View& v = view(webview);
  v.committed = v.loading;
  v.window->show(v.committed);
  core_->bridge.committed(webview, v.committed);
}

void HeadlessBackend::fail_load(std::string_view webview) {
  View& v = view(webview);
  // A failed load puts back the committed URL, so the old page stays shown.
  v.window->show(v.committed);
  core_->bridge.load_failed(webview);
}

std::optional<std::string> HeadlessBackend::document_secret(std::string_view webview) const {
  return view(webview).secret;
}

const std::vector<std::string>& HeadlessBackend::page_scripts(std::string_view webview) const {
  return view(webview).scripts;
}

void HeadlessBackend::drop_files(std::string_view webview, std::vector<std::string> paths, double x,
                                 double y) {
  core_->bridge.files_dropped(webview, std::move(paths), x, y);
}

void HeadlessBackend::set_page_scripts(std::string_view webview,
                                       const std::vector<std::string>& scripts) {
  view(webview).scripts = scripts;
}

void HeadlessBackend::send_to_page(std::string_view webview, std::string json_text) {
  const View& v = view(webview);
  std::lock_guard lock(mu_);
  // Counted before any check, so rejected texts count too.
  ++texts_sent_;
  // What the page API's receiver does with it: only a text with the document's secret counts.
  const Json m = read_as_page(json_text);
  const auto* o = m.if_object();
  const Json* secret = o ? o->if_contains("secret") : nullptr;
  const Json* event = o ? o->if_contains("event") : nullptr;
  // A text is dropped unless its "secret" string matches the document's and "event" is a string; a
  // document without a secret accepts none.
  if (!secret || !secret->is_string() || !v.secret || secret->get_string() != *v.secret || !event ||
      !event->is_string())
    return;
  // A missing payload is stored as JSON null.
  const Json* payload = o->if_contains("payload");
  events_.push_back(
      {std::string(webview), std::string(event->get_string()), payload ? *payload : Json(nullptr)});
}

std::vector<Event> HeadlessBackend::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

std::size_t HeadlessBackend::texts_sent() const {
  std::lock_guard lock(mu_);
  return texts_sent_;
}

std::shared_ptr<HeadlessWindow> HeadlessBackend::headless_window(std::string_view label) const {
  auto it = views_.find(label);
  // An unknown label gives null here rather than throwing.
  return it == views_.end() ? nullptr : it->second.window;
}

std::shared_ptr<Window> HeadlessBackend::window(std::string_view label) {
  return headless_window(label);
}

bool HeadlessBackend::is_local_url(std::string_view url) const {
  constexpr std::string_view scheme = "velundar:";
  if (url.size() < scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  return true;
}

void HeadlessBackend::post(std::move_only_function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    posted_.push_back(std::move(fn));
  }
  // Notified after the lock is released, waking pump_until or run.
  cv_.notify_all();
}

void HeadlessBackend::pump() {
  for (;;) {
    std::move_only_function<void()> fn;
    {
      std::lock_guard lock(mu_);
      if (posted_.empty()) return;
      fn = std::move(posted_.front());
      posted_.pop_front();
    }
    // Runs outside the lock so fn may post again; those tasks run in this same pump.
    fn();
  }
}

bool HeadlessBackend::pump_until(const std::function<bool()>& done,
                                 std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    pump();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::unique_lock lock(mu_);
    // Waits at most 5 ms for a posted task before checking again; a zero limit still pumps once.
    cv_.wait_for(lock, std::chrono::milliseconds(5), [&] { return !posted_.empty(); });
  }
}

int HeadlessBackend::run() {
  main_ = std::this_thread::get_id();
  core_->loop_started();
  for (;;) {
    pump();
    std::unique_lock lock(mu_);
    if (exit_code_) return *exit_code_;
    cv_.wait(lock, [&] { return exit_code_ || !posted_.empty(); });
    // When exit was requested but tasks remain, the loop runs them first and then returns at the
    // check above.
    if (exit_code_ && posted_.empty()) return *exit_code_;
  }
}

void HeadlessBackend::exit(int code) {
  {
    std::lock_guard lock(mu_);
    exit_code_ = code;
  }
  cv_.notify_all();
}

}  // namespace platform::shell::headless

namespace platform::shell {
// This program links the headless backend as its default.
std::unique_ptr<Backend> make_default_backend() {
  return std::make_unique<headless::HeadlessBackend>();
}
}  // namespace platform::shell
