#pragma once
// The application the bridge tests run, the same on every backend: a local page allowed to call
// a handful of test commands from the window "main", and a handler for them.
#include <atomic>
#include <stdexcept>
#include <string>

#include "command_handler.hpp"
#include "services.hpp"
#include "platform/shell/app.hpp"

namespace platform::shell::testing {

inline constexpr const char* kBlankPage =
    "<!doctype html><meta charset=\"utf-8\"><title>bridge</title><body>";

inline std::atomic<int> handled_calls{0};

// izinli: "tamam"; eko: its arguments; gecikmeli: "geç" from a worker thread; firlatan: throws
// on the event loop; patlayan: a task that throws; client_info: the client's own command.
inline bool test_handler(Invoke& call) {
  ++handled_calls;
  const std::string& name = call.command;
  if (name == "izinli") {
    call.answer.resolve("tamam");
  } else if (name == "eko") {
    call.answer.resolve(call.args);
  } else if (name == "gecikmeli") {
    call.app.runtime().spawn([answer = call.answer] { answer.resolve("geç"); });
  } else if (name == "firlatan") {
    throw std::runtime_error("beklenmedik durum");
  } else if (name == "patlayan") {
    const Answer answer = call.answer;
    call.app.runtime().spawn([] { throw std::runtime_error("bilerek patladı"); },
                             [answer](std::string text) { answer.reject(std::move(text)); });
  } else {
    return velundar::dispatch_native_command(call);
  }
  return true;
}

// The builder of the bridge tests' application: the test handler, and what the client's own
// commands need.
inline Builder bridge_builder() {
  Builder builder;
  builder.plugin(process_plugin())
      .manage(std::make_shared<velundar::Services>(velundar::system_services()))
      .invoke_handler(test_handler);
  return builder;
}

inline ApplicationManifest bridge_manifest(std::string start_url) {
  ApplicationManifest m;
  m.config.product_name = "VELUNDAR";
  m.config.version = "0.1.7";
  WindowSettings w;
  w.title = "bridge";
  w.url = boost::urls::url(start_url);
  m.config.windows.push_back(w);
  m.assets["/index.html"] = kBlankPage;
  m.assets["/ikinci.html"] = kBlankPage;
  // A frame of the page's own origin, so that the page can look into it.
  m.assets["/cerceve.html"] = std::string(kBlankPage) + "<iframe srcdoc=\"<p>ic\"></iframe>";
  AccessEntry local;
  local.local = true;
  local.window_patterns = {compile_window_pattern("main")};
  for (const char* c : {"izinli", "eko", "gecikmeli", "firlatan", "patlayan", "client_info",
                        "bilinmeyen", "event.listen", "event.unlisten", "event.emit",
                        "event.emit_to", "app.name", "menu.new", "process.exit"})
    m.acl.allowed[c] = {local};
  return m;
}

// JSON text as the bridge reads it, nesting as deep as the bridge allows.
inline Json parse_deep(std::string_view text) {
  boost::json::parse_options options;
  options.max_depth = 1000;
  return boost::json::parse(text, {}, options);
}

// Arguments that nest `levels` deep, the object itself being the first level.
inline std::string nested_args(int levels) {
  return "{\"a\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
}

}  // namespace platform::shell::testing
