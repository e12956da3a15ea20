// One update download with verification, as the client does it: prints the time it took and how
// far the process's peak resident memory rose during it. Driven by update_download.py.
#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/updater/updater.hpp"

namespace {

// A field of /proc/self/status in KiB.
long status_kib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fmt::print(stderr, "usage: {} <manifest url> <pubkey base64> <download folder>\n", argv[0]);
    return 2;
  }
  namespace up = platform::updater;
  up::Settings settings;
  settings.endpoints = {argv[1]};
  settings.pubkey = argv[2];
  settings.dangerous_insecure_transport = true;
  auto updater = up::UpdaterBuilder(settings, "VELUNDAR", "0.1.7",
                                    {up::system_http_client(), up::system_installer(), argv[3]})
                     .build();
  if (!updater) return fmt::print(stderr, "{}\n", updater.error()), 1;
  auto found = updater->check();
  if (!found || !*found)
    return fmt::print(stderr, "no release: {}\n", found ? "" : found.error()), 1;

  // Peak resident size back to the current one, so the peak below is the download's own.
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = status_kib("VmRSS");
  const auto start = std::chrono::steady_clock::now();
  auto package = (*found)->download({}, {});
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  const long peak = status_kib("VmHWM");
  if (!package) return fmt::print(stderr, "{}\n", package.error()), 1;
  std::filesystem::remove_all(package->parent_path());
  fmt::print("{{\"seconds\": {:.4f}, \"peak_growth_kib\": {}}}\n", took.count(), peak - before);
  return 0;
}
