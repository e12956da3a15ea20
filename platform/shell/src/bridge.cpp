/*
 * Keeps per-webview state, keyed by label: a gate that issues and checks secrets, plus a map from
 * listener ids to event names. It ties that state to the backend. attach creates the entry once
 * and installs the page scripts, and every load start installs them again with a fresh secret. A
 * commit resets the listeners. message reads a page message, checks its secret and the view's
 * current URL through the gate, then hands the core an Invoke whose answer comes back on the main
 * thread. emit reaches only views whose document has proven its secret and listens for that event.
 */
#include "platform/shell/bridge.hpp"

#include <algorithm>

#include "platform/shell/app.hpp"
#include "platform/shell/bridge_message.hpp"
#include "platform/shell/page_api.hpp"

namespace platform::shell {

// Null when the label was never attached; the lookup by string_view needs the map's transparent
// comparator.
Bridge::View* Bridge::find(std::string_view webview) {
  auto it = views_.find(webview);
  return it == views_.end() ? nullptr : &it->second;
}

void Bridge::attach(std::string_view webview) {
  // try_emplace leaves an existing entry untouched, so attaching twice issues no second secret and
  // keeps the listeners.
  auto [it, added] = views_.try_emplace(std::string(webview));
  if (added) renew_scripts(webview, it->second);
}

void Bridge::renew_scripts(std::string_view webview, View& view) {
  // The plugin scripts are gathered once and cached, in the order the manifest lists them; plugins
  // whose init script is empty add nothing.
  if (!additions_) {
    additions_.emplace();
    for (const std::string& name : core_.manifest.injected_scripts) {
      for (const auto& p : core_.plugins) {
        if (p->name() != name) continue;
        if (std::string script = p->init_script(); !script.empty())
          additions_->push_back(std::move(script));
      }
    }
  }
  std::vector<std::string> scripts;
  scripts.reserve(additions_->size() + 1);
  // The page API comes first so it runs before any plugin script, and each renewal asks the gate
  // for a new pending secret.
  scripts.push_back(page_api_script(view.gate.issue(), core_.backend->page_transport()));
  scripts.insert(scripts.end(), additions_->begin(), additions_->end());
  core_.backend->set_page_scripts(webview, scripts);
}

void Bridge::load_started(std::string_view webview) {
  if (View* v = find(webview)) {
    v->gate.load_started();
    // Renewing here gives the document that this load creates its own secret.
    renew_scripts(webview, *v);
  }
}

void Bridge::load_failed(std::string_view webview) {
  if (View* v = find(webview)) v->gate.load_failed();
}

void Bridge::committed(std::string_view webview, std::string_view url) {
  if (View* v = find(webview)) {
    v->gate.committed(url);
    v->listeners.clear();  // they were the old document's
  }
}

// The reply sits in a shared_ptr so the Answer callback stays copyable; the result is turned into
// text first and the reply runs on the main thread.
Answer Bridge::answer_through(Reply reply) {
  auto shared = std::make_shared<Reply>(std::move(reply));
  return Answer([app = core_.handle(), shared](Result result) {
    app.run_on_main([shared, text = answer_text(result)]() mutable { (*shared)(std::move(text)); });
  });
}

void Bridge::message(std::string_view webview, std::string_view text, Reply reply) {
  View* view = find(webview);
  auto read = read_page_message(text);
  // An unknown view or an unreadable envelope (no string secret) is dropped without any reply.
  if (!view || !read) return;
  auto window = core_.backend->window(webview);
  if (!window) return;
  // The caller is the top-level document as the view shows it now, never what the page says.
  std::string url = window->url();
  // A refused secret or origin also gets no reply; only a message that passes the gate is ever
  // answered.
  if (!view->gate.accept(read->secret, url)) return;

  Answer answer = answer_through(std::move(reply));
  // The secret was valid but the call was malformed, so the page receives the parse error as a
  // rejection.
  if (!read->call) {
    answer.reject(std::move(read->call).error());
    return;
  }
  Invoke call;
  call.command = std::move(read->call->command);
  call.args = std::move(read->call->args);
  call.webview_label = std::string(webview);
  call.window = std::move(window);
  call.origin = CallerOrigin{core_.backend->is_local_url(url), std::move(url)};
  call.answer = std::move(answer);
  call.app = core_.handle();
  core_.deliver(std::move(call));
}

void Bridge::files_dropped(std::string_view webview, std::vector<std::string> paths, double x,
                           double y) {
  boost::json::array list;
  for (auto& p : paths) list.emplace_back(std::move(p));
  // The payload has the form {"paths":[...],"position":{"x":..,"y":..}} and goes only to this
  // webview.
  emit(std::string(webview), kFileDropEvent,
       boost::json::object{{"paths", std::move(list)},
                           {"position", boost::json::object{{"x", x}, {"y", y}}}});
}

void Bridge::emit(const std::optional<std::string>& target, std::string_view event,
                  const Json& payload) {
  for (auto& [label, view] : views_) {
    if (target && *target != label) continue;
    const auto& secret = view.gate.document_secret();
    const bool wanted =
        std::ranges::any_of(view.listeners, [&](const auto& l) { return l.second == event; });
    // The document secret is set only once the document has used one of its pending secrets, so a
    // page that never called gets no events.
    if (secret && wanted) core_.backend->send_to_page(label, event_text(*secret, event, payload));
  }
}

bool Bridge::add_listener(std::string_view webview, std::int64_t id, std::string event) {
  View* v = find(webview);
  // True only for a new id; an existing id is moved to the new event name and yields false.
  return v && v->listeners.insert_or_assign(id, std::move(event)).second;
}

bool Bridge::remove_listener(std::string_view webview, std::int64_t id) {
  View* v = find(webview);
  return v && v->listeners.erase(id) > 0;
}

// Used by the built-ins to tell whether a view exists; null when it does not.
const std::map<std::int64_t, std::string>* Bridge::listeners(std::string_view webview) const {
  auto it = views_.find(webview);
  return it == views_.end() ? nullptr : &it->second.listeners;
}

}  // namespace platform::shell
