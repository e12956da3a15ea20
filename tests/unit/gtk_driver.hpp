/*
 * Drives a WebKitGTK web view for the bridge tests. The constructor builds the bridge application
 * on a GTK backend and blocks until the start page exposes the page API. Each later step runs
 * script in the page, then pumps the GTK main loop on the calling thread until the script's
 * promise settles. call, listen and heard all go through run_script, and results come back from
 * the page as JSON text that is parsed into Json.
 */
#pragma once
// The bridge tests' page on WebKitGTK: a real page in a real web view, driven by running script
// in it, so a call goes the whole road: page API, transport, core, handler and back.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "bridge_app.hpp"
#include "webkitgtk.hpp"

namespace platform::shell::testing {

// Runs the GTK loop of this thread until `done` holds or the limit passes; true when it held.
template <class Pred>
bool pump_gtk_until(Pred done, std::chrono::milliseconds limit) {
  // Each turn runs at most one non-blocking loop iteration, and sleeps 1 ms when nothing was
  // pending instead of spinning. done is checked before the deadline, so a condition that already
  // holds succeeds even with a zero limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class GtkDriver {
 public:
  // With an extra plugin, the manifest injects only the shell script and that plugin's script. The
  // backend pointer is kept before ownership moves into the builder so the window can be reached
  // later. A failed build throws with the builder's message.
  explicit GtkDriver(std::string start = "velundar://localhost/",
                     std::shared_ptr<Plugin> extra = nullptr) {
    Builder builder = bridge_builder();
    auto manifest = bridge_manifest(start);
    if (extra) {
      builder.plugin(extra);
      manifest.injected_scripts = {"shell", extra->name()};
    }
    auto b = std::make_unique<webkitgtk::GtkBackend>();
    backend_ = b.get();
    auto built = builder.backend(std::move(b)).build(std::move(manifest));
    if (!built) throw std::runtime_error(built.error());
    app_ = std::make_unique<App>(std::move(*built));
    wait_for_page(start);
  }

  // Runs `body` as an async function in the top document with the given string arguments;
  // its value as JSON.
  Json run_script(const char* body,
                  std::initializer_list<std::pair<const char*, std::string>> args = {}) {
    GVariantBuilder vars;
    g_variant_builder_init(&vars, G_VARIANT_TYPE_VARDICT);
    for (const auto& [k, v] : args)
      g_variant_builder_add(&vars, "{sv}", k, g_variant_new_string(v.c_str()));
    struct Out {
      bool done = false;
      std::string json = "null";
    } out;
    // The callback runs on the GTK loop and fills out, which the pump below waits on through done.
    webkit_web_view_call_async_javascript_function(
        view(), body, -1, g_variant_builder_end(&vars), nullptr, nullptr, nullptr,
        [](GObject* v, GAsyncResult* result, gpointer p) {
          auto* out = static_cast<Out*>(p);
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(v), result, &error);
          if (value) {
            if (gchar* json = jsc_value_to_json(value, 0)) {
              out->json = json;
              g_free(json);
            }
            g_object_unref(value);
          }
          // A script error replaces any value with a JSON string starting "script failed: ", so
          // callers receive the failure as an ordinary value.
          if (error) {
            out->json =
                boost::json::serialize(Json(std::string("script failed: ") + error->message));
            g_error_free(error);
          }
          out->done = true;
        },
        &out);
    EXPECT_TRUE(pump_gtk_until([&] { return out.done; }, std::chrono::seconds(20)));
    return parse_deep(out.json);
  }

  Result call(std::string_view command, std::string_view args_json = "{}") {
    return call_text(boost::json::serialize(Json(command)), args_json);
  }
  // The page API's invoke with exactly these texts: toJSON hands the arguments over as given.
  Result call_text(std::string_view command_json, std::string_view args_json) {
    // The arguments object's toJSON returns the parsed args text, so the page API serializes
    // exactly args_json. The promise is turned into an {ok, value} or {ok, error} object so that a
    // rejection comes back as data, and an undefined value becomes null.
    const Json r = run_script(R"JS(
      return window.__VELUNDAR__.invoke(JSON.parse(c), { toJSON: function () { return JSON.parse(a); } })
        .then(function (v) { return { ok: true, value: v === undefined ? null : v }; },
              function (e) { return { ok: false, error: String(e) }; });)JS",
                              {{"c", std::string(command_json)}, {"a", std::string(args_json)}});
    const auto* o = r.if_object();
    // Anything not in that shape, such as a script failure string, becomes an error holding its
    // JSON text.
    if (!o || !o->contains("ok")) return std::unexpected(boost::json::serialize(r));
    if (o->at("ok").as_bool()) return o->at("value");
    return std::unexpected(std::string(o->at("error").as_string()));
  }
  // No answering thread is recorded for the web view, so this always returns nullopt.
  std::optional<std::thread::id> last_answer_thread() const { return std::nullopt; }

  Result listen(std::string_view event) {
    const Json r = run_script(R"JS(
      window.__heard = window.__heard || [];
      return window.__VELUNDAR__.listen(e, function (x) { window.__heard.push(x.payload); })
        .then(function () { return { ok: true }; }, function (e) { return { ok: false, error: String(e) }; });)JS",
                              {{"e", std::string(event)}});
    if (r.as_object().at("ok").as_bool()) return nullptr;
    return std::unexpected(std::string(r.as_object().at("error").as_string()));
  }
  // Reads window.__heard afresh on each poll until it holds count payloads or 10 s pass. On
  // timeout it returns whatever was there.
  std::vector<Json> heard(std::size_t count) {
    Json got;
    pump_gtk_until(
        [&] {
          got = run_script("return window.__heard || [];");
          return got.as_array().size() >= count;
        },
        std::chrono::seconds(10));
    return {got.as_array().begin(), got.as_array().end()};
  }
  // The condition never holds, so this pumps the loop for the full 300 ms and lets pending work
  // run.
  void settle() {
    pump_gtk_until([] { return false; }, std::chrono::milliseconds(300));
  }
  void load_next_page() {
    // The counter makes every URL new, so wait_for_page cannot take the previous page for the
    // loaded one.
    const std::string url = "velundar://localhost/ikinci.html?" + std::to_string(++pages_);
    (void)backend_->web_window("main")->navigate(url);
    wait_for_page(url);
  }
  // Waits until the top document at `url` has loaded and holds the page API.
  void wait_for_page(const std::string& url) {
    const bool ready = pump_gtk_until(
        [&] {
          const char* uri = webkit_web_view_get_uri(view());
          // The page counts as ready only when the view's URI is exactly url, loading has stopped,
          // and the page API object exists.
          if (!uri || url != uri || webkit_web_view_is_loading(view())) return false;
          return run_script("return typeof window.__VELUNDAR__;") == Json("object");
        },
        std::chrono::seconds(30));
    if (!ready) throw std::runtime_error("page did not load: " + url);
  }

  AppCore& core() { return app_->core(); }
  AppHandle handle() { return app_->handle(); }
  webkitgtk::GtkBackend& backend() { return *backend_; }
  WebKitWebView* view() { return backend_->web_window("main")->view(); }

 private:
  webkitgtk::GtkBackend* backend_;
  std::unique_ptr<App> app_;
  int pages_ = 0;
};

}  // namespace platform::shell::testing
