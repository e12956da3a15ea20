// One samba_export call through the headless shell whose script (the stand-in powershell.exe)
// writes a 100 MiB document: the time to the answer, and the client's peak memory growth during
// the call beside the document's size (counter "peak_x"). Target: peak growth at most 3x.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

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
  double worst = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!reset_peak()) state.SkipWithError("VmHWM cannot be reset");
    const long before = status_kib("VmRSS:");
    state.ResumeTiming();
    auto result = shell->call("samba_export").get(std::chrono::minutes(5));
    state.PauseTiming();
    if (!result || result->as_string().size() != kDocument)
      state.SkipWithError(result ? "document of another size" : result.error().c_str());
    result = nullptr;
    const double growth = static_cast<double>(status_kib("VmHWM:") - before) * 1024.0;
    worst = std::max(worst, growth / static_cast<double>(kDocument));
    state.ResumeTiming();
  }
  state.counters["peak_x"] = worst;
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
