// One scan pass of 254 hosts inside a network namespace of its own: three hosts listen, the
// other 251 are unassigned, so the pass lasts as long as the probe time-out plus the cost of
// 254 threads. Target: at most 650 ms.
#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>

#include "lan_scan.hpp"
#include "loopback_listener.hpp"
#include "test_netns.hpp"

namespace {

void BM_ScanPass254Hosts(benchmark::State& state) {
  for (auto _ : state) {
    auto devices = velundar::scan_lan_prefix("198.51.100", 9100, platform::os::system_tcp());
    if (devices.size() != 3) state.SkipWithError("expected three listening hosts");
    benchmark::DoNotOptimize(devices);
  }
}
BENCHMARK(BM_ScanPass254Hosts)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  velundar::testing::TestNetns ns("198.51.100.1/24",
                                  {"198.51.100.5/24", "198.51.100.77/24", "198.51.100.254/24"});
  if (!ns.ready() || !ns.enter()) {
    std::cerr << "skipped: no network namespace could be made: " << ns.error() << "\n";
    return 0;
  }
  std::vector<std::unique_ptr<velundar::testing::LoopbackListener>> listeners;
  for (const char* host : {"198.51.100.5", "198.51.100.77", "198.51.100.254"}) {
    velundar::testing::ListenerOptions options;
    options.address = host;
    options.port = 9100;
    listeners.push_back(std::make_unique<velundar::testing::LoopbackListener>(options));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
