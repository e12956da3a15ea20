// One samba_export call through the headless shell whose script (the stand-in powershell.exe)
// writes a 100 MiB document: the time to the answer, and the client's peak memory growth during
// the call beside the document's size (counter "peak_x"; "with_page_x" adds the page reading the
// answer). Target: peak growth at most 3x.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

#include <boost/json.hpp>

#include "headless.hpp"
#include "manifest/manifest.hpp"
#include "run.hpp"

namespace {

namespace fs = std::filesystem;
constexpr std::size_t kDocument = 100u << 20;

fs::path scratch;

// A kibibyte from /proc/self/status, e.g. "VmHWM:" (peak resident size) or "VmRSS:".
long status_kib(const std::string& key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(key)) return std::stol(line.substr(key.size()));
  return -1;
}

// Lets VmHWM start again from the present resident size.
bool reset_peak() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

void BM_Export100MiB(benchmark::State& state) {
  auto backend = std::make_unique<platform::shell::headless::HeadlessBackend>();
  auto* shell = backend.get();
  auto app = velundar::app_builder()
                 .backend(std::move(backend))
                 .build(velundar::generated_context(velundar::embedded_assets()));
  if (!app) {
    state.SkipWithError(app.error().c_str());
    return;
  }
  double worst = 0, worst_with_page = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!reset_peak()) state.SkipWithError("VmHWM cannot be reset");
    const long before = status_kib("VmRSS:");
    state.ResumeTiming();
    auto text = shell->call("samba_export").text(std::chrono::minutes(5));
    state.PauseTiming();
    // Up to here the memory is the client's; the page's JSON.parse runs in the web view's own
    // process, so its share is counted apart.
    const long client = status_kib("VmHWM:");
    std::size_t size = 0;
    if (text) {
      boost::system::error_code ec;
      auto answer = boost::json::parse(*std::exchange(text, std::nullopt), ec);
      auto* value = ec ? nullptr : answer.as_object().if_contains("value");
      if (value && value->is_string()) size = value->get_string().size();
    }
    if (size != kDocument) state.SkipWithError(text ? "not the document" : "no answer");
    const long with_page = status_kib("VmHWM:");
    worst = std::max(worst, static_cast<double>(client - before) * 1024.0 / kDocument);
    worst_with_page =
        std::max(worst_with_page, static_cast<double>(with_page - before) * 1024.0 / kDocument);
    state.ResumeTiming();
  }
  state.counters["peak_x"] = worst;
  state.counters["with_page_x"] = worst_with_page;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDocument));
}
BENCHMARK(BM_Export100MiB)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  std::string tmpl = (fs::temp_directory_path() / "velundar-bench-XXXXXX").string();
  scratch = mkdtemp(tmpl.data());
  {
    // JSON-like text with multi-byte letters, written piecewise to keep it out of our memory.
    std::ofstream doc(scratch / "belge.json", std::ios::binary);
    std::string chunk = "{\"satirlar\":\"";
    while (chunk.size() < (1u << 20)) chunk += "Çay \\\"büyük\\\" 12,50 TL; ";
    chunk.resize(1u << 20);
    for (std::size_t i = 0; i < kDocument / chunk.size(); ++i) doc << chunk;
  }
  const fs::path fixtures = fs::path(VELUNDAR_SOURCE_DIR) / "tests" / "fixtures";
  setenv("PATH", (fixtures.string() + ":" + std::getenv("PATH")).c_str(), 1);
  setenv("TMPDIR", scratch.c_str(), 1);
  setenv("VELUNDAR_PS_DOCUMENT", (scratch / "belge.json").c_str(), 1);
  unsetenv("APPDATA");

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(scratch);
  return 0;
}
