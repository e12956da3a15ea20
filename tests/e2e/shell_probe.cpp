// The client's start-up with the real WebKitGTK backend, opened on a page the test names, with
// two additions: a worker thread that emits "guncelleme-hazir" now and then through
// AppHandle::emit, as the update task would, and a command "patlayan" whose task throws. Also
// serves "/probe.html" and "/patla.html" on the local origin.
#include <boost/url/parse.hpp>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

#include "command_handler.hpp"
#include "manifest/manifest.hpp"
#include "run.hpp"

namespace {

constexpr const char* kLocalProbe = R"(<!doctype html><meta charset="utf-8"><title>probe</title>
<script>
(async function () {
  var out = { href: location.href, api: typeof window.__VELUNDAR__ };
  try { out.client_info = { ok: true, value: await window.__VELUNDAR__.invoke('client_info') }; }
  catch (e) { out.client_info = { ok: false, error: String(e) }; }
  fetch('http://127.0.0.1/report', { method: 'POST', body: JSON.stringify(out) });
})();
</script>
)";

// Calls the command whose task throws, then the client's own.
constexpr const char* kPanicProbe = R"(<!doctype html><meta charset="utf-8"><title>panic</title>
<script>
(async function () {
  var V = window.__VELUNDAR__, out = { href: location.href };
  try { out.panic = { ok: true, value: await V.invoke('patlayan') }; }
  catch (e) { out.panic = { ok: false, error: String(e) }; }
  try { out.client_info = { ok: true, value: await V.invoke('client_info') }; }
  catch (e) { out.client_info = { ok: false, error: String(e) }; }
  fetch('http://127.0.0.1/report', { method: 'POST', body: JSON.stringify(out) });
})();
</script>
)";

bool handle(platform::shell::Invoke& call) {
  if (call.command != "patlayan") return velundar::dispatch_native_command(call);
  const platform::shell::Answer answer = call.answer;
  call.app.runtime().spawn([] { throw std::runtime_error("bilerek patladı"); },
                           [answer](std::string text) { answer.reject(std::move(text)); });
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: shell_probe START_URL\n");
    return 2;
  }
  auto assets = velundar::embedded_assets();
  assets["/probe.html"] = kLocalProbe;
  assets["/patla.html"] = kPanicProbe;
  auto manifest = velundar::generated_context(std::move(assets));
  manifest.acl.allowed["patlayan"] = manifest.acl.allowed.at("client_info");
  auto url = boost::urls::parse_absolute_uri(argv[1]);
  if (!url) return 2;
  manifest.config.windows.at(0).url = boost::urls::url(*url);

  auto builder = velundar::app_builder();
  builder.invoke_handler(handle);
  builder.setup([](const platform::shell::AppHandle& app) -> std::expected<void, std::string> {
    std::thread([app] {
      for (int i = 0;; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        (void)app.emit("guncelleme-hazir", boost::json::value("9.9." + std::to_string(i)));
      }
    }).detach();
    return {};
  });
  auto app = builder.build(std::move(manifest));
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().c_str());
    return 101;
  }
  return app->run();
}
