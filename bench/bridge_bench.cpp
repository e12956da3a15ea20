// Timings of the bridge through the real web view, each beside the bare WebKitGTK figure of the
// same thing in the same run:
//   bridge_bench roundtrip       median client_info round trip vs a bare message-with-reply
//   bridge_bench startup-shell   prints the wall clock (ms) when the start page's first script runs
//   bridge_bench startup-bare    the same for a bare WebKitGTK window
#include <boost/url/parse.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "manifest/manifest.hpp"
#include "run.hpp"
#include "webkitgtk.hpp"

namespace {

constexpr int kCalls = 1000;

// The loop both pages run: `call` is one round trip; the median goes into the title.
std::string timing_page(const char* call) {
  return std::string(R"(<!doctype html><meta charset="utf-8"><title>bench</title><script>
(async function () {
  var call = )") +
         call + R"(;
  for (var i = 0; i < 50; ++i) await call();
  // The page's clock is coarse (well above one round trip), so calls are timed in runs of
  // ten: the median run over 1,000 calls, per call.
  var t = [], start = performance.now();
  for (var i = 0; i < )" +
         std::to_string(kCalls / 10) + R"(; ++i) {
    var a = performance.now();
    for (var j = 0; j < 10; ++j) await call();
    t.push((performance.now() - a) / 10);
  }
  var mean = (performance.now() - start) / )" +
         std::to_string(kCalls) + R"(;
  t.sort(function (x, y) { return x - y; });
  document.title = 'median:' + t[t.length >> 1] + ' ' + mean;
})();
</script>)";
}

constexpr const char* kReadyPage =
    "<!doctype html><meta charset=\"utf-8\"><title>x</title><script>document.title = "
    "'ready';</script>";

double wall_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

const char* title_value(WebKitWebView* view, const char* prefix) {
  const char* t = webkit_web_view_get_title(view);
  return t && std::strncmp(t, prefix, std::strlen(prefix)) == 0 ? t + std::strlen(prefix) : nullptr;
}

struct Bare {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::string result;
};

gboolean bare_reply(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
  // What the shell's answer carries, made the same way.
  JSCValue* v = jsc_value_new_from_json(
      jsc_value_get_context(value),
      R"({"ok":true,"value":{"version":"0.1.7","hostname":"kasa","os":"windows"}})");
  webkit_script_message_reply_return_value(reply, v);
  g_object_unref(v);
  return TRUE;
}

// A bare window: a web view with one message handler, no shell. Runs until `prefix` shows up
// in the title; returns the rest of the title.
std::string run_bare(const std::string& html, const char* prefix, bool with_handler) {
  Bare bare;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (with_handler) {
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare",
                                                                           nullptr);
    g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(bare_reply),
                     nullptr);
  }
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  struct Watch {
    Bare* bare;
    const char* prefix;
  } watch{&bare, prefix};
  g_signal_connect(view, "notify::title",
                   G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer w) {
                     auto* watch = static_cast<Watch*>(w);
                     if (const char* rest = title_value(v, watch->prefix)) {
                       watch->bare->result = rest;
                       g_main_loop_quit(watch->bare->loop);
                     }
                   }),
                   &watch);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html.c_str(), "http://localhost/");
  gtk_widget_show_all(window);
  g_main_loop_run(bare.loop);
  gtk_widget_destroy(window);
  g_object_unref(content);
  g_main_loop_unref(bare.loop);
  return bare.result;
}

// The client's start-up on the real backend, opened on the local page `path`; runs until
// `prefix` shows up in the title.
std::string run_shell(const std::string& html, const char* prefix) {
  auto assets = velundar::embedded_assets();
  assets["/bench.html"] = html;
  auto manifest = velundar::generated_context(std::move(assets));
  manifest.config.windows.at(0).url =
      boost::urls::url(*boost::urls::parse_absolute_uri("velundar://localhost/bench.html"));
  auto builder = velundar::app_builder();
  struct Watch {
    platform::shell::AppHandle app;
    const char* prefix;
    std::string result;
  };
  auto watch = std::make_shared<Watch>();
  watch->prefix = prefix;
  builder.setup([watch](const platform::shell::AppHandle& app) -> std::expected<void, std::string> {
    watch->app = app;
    auto w = std::static_pointer_cast<platform::shell::webkitgtk::WebWindow>(
        app.get_webview_window("main"));
    g_signal_connect(w->view(), "notify::title",
                     G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer p) {
                       auto* watch = static_cast<Watch*>(p);
                       if (const char* rest = title_value(v, watch->prefix)) {
                         watch->result = rest;
                         watch->app.exit(0);
                       }
                     }),
                     watch.get());
    return {};
  });
  auto app = builder.build(std::move(manifest));
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().c_str());
    std::exit(101);
  }
  app->run();
  return watch->result;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "startup-shell" || mode == "startup-bare") {
    if (mode == "startup-bare") {
      if (!gtk_init_check(nullptr, nullptr)) return 101;
      run_bare(kReadyPage, "ready", false);
    } else {
      run_shell(kReadyPage, "ready");
    }
    std::printf("%.3f\n", wall_ms());
    std::fflush(stdout);
    std::_Exit(0);
  }
  if (mode != "roundtrip") {
    std::fprintf(stderr, "usage: bridge_bench roundtrip|startup-shell|startup-bare\n");
    return 2;
  }
  if (!gtk_init_check(nullptr, nullptr)) return 101;
  const std::string bare = run_bare(
      timing_page("function () { return window.webkit.messageHandlers.bare.postMessage({cmd: "
                  "'client_info', args: {}}); }"),
      "median:", true);
  const std::string shell = run_shell(
      timing_page("function () { return window.__VELUNDAR__.invoke('client_info'); }"), "median:");
  double b = 0, bm = 0, s = 0, sm = 0;
  std::sscanf(bare.c_str(), "%lf %lf", &b, &bm);
  std::sscanf(shell.c_str(), "%lf %lf", &s, &sm);
  std::printf(
      "client_info round trip over %d calls: median shell %.4f ms, bare WebKitGTK %.4f ms, "
      "ratio %.2f; mean shell %.4f ms, bare %.4f ms, ratio %.2f\n",
      kCalls, s, b, s / b, sm, bm, sm / bm);
  std::fflush(stdout);
  std::_Exit(0);
}
