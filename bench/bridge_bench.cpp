// Timings of the bridge through the real web view; each mode has a bare WebKitGTK twin that does
// the same thing without the shell. One run per process, so bench/bridge.py can alternate them:
//   bridge_bench roundtrip-shell|roundtrip-bare   "median mean" of 1,000 round trips, ms
//   bridge_bench startup-shell|startup-bare       wall clock (ms) when the page's first script runs
//   bridge_bench print-shell|print-bare PORT      median ms of 20 MiB sent to 127.0.0.1:PORT:
//       shell: the page's print_network call, whole road to its answer
//       bare:  a message of the same text to a handler that writes it to the listener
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
std::string timing_page(const std::string& call) {
  return R"(<!doctype html><meta charset="utf-8"><title>bench</title><script>
(async function () {
  var call = )" +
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

// 20 MiB of bytes as Base64 in `b64`, then `send` (which uses it) once to warm up and five
// times timed; the median into the title.
std::string print_page(const std::string& send) {
  return R"(<!doctype html><meta charset="utf-8"><title>bench</title><script>
(async function () {
  var n = 20 * 1024 * 1024, bytes = new Uint8Array(n), parts = [];
  for (var i = 0; i < n; ++i) bytes[i] = (i * 31) & 255;
  for (var i = 0; i < n; i += 24576)
    parts.push(btoa(String.fromCharCode.apply(null, bytes.subarray(i, i + 24576))));
  var b64 = parts.join('');
  var send = )" +
         send + R"(;
  await send();
  var t = [];
  for (var k = 0; k < 5; ++k) {
    var a = performance.now();
    await send();
    t.push(performance.now() - a);
  }
  t.sort(function (x, y) { return x - y; });
  document.title = 'print:' + t[2];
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
  int port = 0;
};

void reply_text(JSCValue* value, WebKitScriptMessageReply* reply, const char* text) {
  JSCValue* v = jsc_value_new_string(jsc_value_get_context(value), text);
  webkit_script_message_reply_return_value(reply, v);
  g_object_unref(v);
}

gboolean bare_reply(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
  // What the shell's answer carries, as a value.
  JSCValue* v = jsc_value_new_from_json(
      jsc_value_get_context(value),
      R"({"ok":true,"value":{"version":"0.1.7","hostname":"kasa","os":"windows"}})");
  webkit_script_message_reply_return_value(reply, v);
  g_object_unref(v);
  return TRUE;
}

gboolean bare_print(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* bare = static_cast<Bare*>(data);
  gchar* text = jsc_value_to_string(value);
  GSocketClient* client = g_socket_client_new();
  GSocketConnection* c =
      g_socket_client_connect_to_host(client, "127.0.0.1", guint16(bare->port), nullptr, nullptr);
  if (c) {
    g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(c)), text,
                              std::strlen(text), nullptr, nullptr, nullptr);
    g_io_stream_close(G_IO_STREAM(c), nullptr, nullptr);
    g_object_unref(c);
  }
  g_object_unref(client);
  g_free(text);
  reply_text(value, reply, c ? R"({"ok":true,"value":null})" : R"({"ok":false})");
  return TRUE;
}

// A bare window: a web view with one message handler, no shell. Runs until `prefix` shows up
// in the title; returns the rest of the title.
std::string run_bare(const std::string& html, const char* prefix, GCallback handler = nullptr,
                     int port = 0) {
  Bare bare;
  bare.port = port;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (handler) {
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare",
                                                                           nullptr);
    g_signal_connect(content, "script-message-with-reply-received::bare", handler, &bare);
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

// The client's start-up on the real backend, opened on the local page `html`; runs until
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
  const int port = argc > 2 ? std::atoi(argv[2]) : 0;
  const bool shell = mode.ends_with("-shell");
  if (!shell && !mode.ends_with("-bare")) {
    std::fprintf(stderr, "usage: bridge_bench roundtrip|startup|print-shell|bare [PORT]\n");
    return 2;
  }
  if (!shell && !gtk_init_check(nullptr, nullptr)) return 101;
  std::string out;
  if (mode.starts_with("startup-")) {
    shell ? run_shell(kReadyPage, "ready") : run_bare(kReadyPage, "ready");
    out = std::to_string(wall_ms());
  } else if (mode.starts_with("roundtrip-")) {
    out = shell ? run_shell(timing_page("function () { return "
                                        "window.__VELUNDAR__.invoke('client_info'); }"),
                            "median:")
                : run_bare(timing_page("function () { return window.webkit.messageHandlers.bare."
                                       "postMessage({cmd: 'client_info', args: {}}); }"),
                           "median:", G_CALLBACK(bare_reply));
  } else if (mode.starts_with("print-") && port > 0) {
    const std::string args =
        "{ ip: '127.0.0.1', port: " + std::to_string(port) + ", dataB64: b64 }";
    out = shell ? run_shell(print_page("function () { return window.__VELUNDAR__.invoke("
                                       "'print_network', " +
                                       args + "); }"),
                            "print:")
                : run_bare(print_page("function () { return window.webkit.messageHandlers.bare."
                                      "postMessage(JSON.stringify({cmd: 'print_network', args: " +
                                      args + "})).then(JSON.parse); }"),
                           "print:", G_CALLBACK(bare_print), port);
  } else {
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
  }
  std::printf("%s\n", out.c_str());
  std::fflush(stdout);
  std::_Exit(0);
}
