#pragma once
// Update services that never reach the network: every GET is recorded and refused.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/updater/updater.hpp"

namespace velundar::testing {

class OfflineHttp final : public platform::updater::HttpClient {
 public:
  std::expected<platform::updater::Response, std::string> get(
      const std::string& url, const platform::updater::TransferRules&,
      const platform::updater::BodySink&) override {
    std::lock_guard lock(mu_);
    urls_.push_back(url);
    cv_.notify_all();
    return std::unexpected(std::string("test: ağ yok"));
  }
  // The URLs asked for once `count` have come, or what came within the limit.
  std::vector<std::string> wait_for(std::size_t count,
                                    std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, limit, [&] { return urls_.size() >= count; });
    return urls_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> urls_;
};

class RefusingInstaller final : public platform::updater::Installer {
 public:
  std::expected<void, std::string> start(const std::filesystem::path&, std::string_view) override {
    return std::unexpected(std::string("test: kurulum yok"));
  }
};

inline platform::updater::Services offline_services(std::shared_ptr<OfflineHttp> http) {
  return {std::move(http), std::make_shared<RefusingInstaller>(), {}};
}

}  // namespace velundar::testing
