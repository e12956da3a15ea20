#pragma once
#include <boost/json/value.hpp>
#include <boost/url/url.hpp>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/app.hpp"
#include "platform/updater/http.hpp"
#include "platform/updater/installer.hpp"
#include "platform/updater/version.hpp"

namespace platform::updater {

inline constexpr std::uint64_t kMaxManifestBytes = 1024 * 1024;
inline constexpr std::uint64_t kMaxPackageBytes = 512ull * 1024 * 1024;

// The configuration's "updater" block.
struct Settings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of a minisign public-key file
  bool dangerous_insecure_transport = false;
  std::string install_mode = "passive";
};

std::expected<Settings, std::string> settings_from_json(const boost::json::value& block);

// What the facility uses of the system; tests hand in their own.
struct Services {
  std::shared_ptr<HttpClient> http;
  std::shared_ptr<Installer> installer;
  std::filesystem::path temp_dir;  // empty: the system's temporary folder
  static Services system();
};

using OnChunk = std::function<void(std::size_t bytes)>;
using OnDownloaded = std::function<void()>;

// A release that a check found, with everything needed to download, verify and install it
// later without a new check: its location, its signature and the settings then in force.
class FoundUpdate {
 public:
  const std::string& version() const { return version_; }  // as the manifest writes it
  const std::string& download_url() const { return url_; }

  // Downloads into a fresh private folder, verifies, runs the before-exit hook, starts the
  // installer and ends the process with status 0. Returns only with an error; the download is
  // deleted then and nothing was started.
  std::expected<void, std::string> download_and_install(const OnChunk& on_chunk,
                                                        const OnDownloaded& on_downloaded) const;

  // The two halves of the above. `download` gives the verified package's path.
  std::expected<std::filesystem::path, std::string> download(
      const OnChunk& on_chunk, const OnDownloaded& on_downloaded) const;
  std::expected<void, std::string> install(const std::filesystem::path& package) const;

  struct Context;

 private:
  friend class Updater;
  std::shared_ptr<const Context> context_;
  std::string version_, url_, signature_;
};

class Updater {
 public:
  // Fetches the version manifest: nothing when the offered version is not newer than the
  // running one, the release otherwise.
  std::expected<std::optional<FoundUpdate>, std::string> check() const;

 private:
  friend class UpdaterBuilder;
  std::shared_ptr<const FoundUpdate::Context> context_;
  std::vector<std::string> endpoints_;
  std::string platform_;
};

class UpdaterBuilder {
 public:
  UpdaterBuilder(std::expected<Settings, std::string> settings, std::string app_name,
                 std::string current_version, Services services);

  // Replaces the endpoint list; refuses a scheme other than https unless insecure transport is
  // allowed (then http too).
  std::expected<void, std::string> endpoints(const std::vector<boost::urls::url>& urls);
  UpdaterBuilder& on_before_exit(std::function<void()> hook);
  UpdaterBuilder& platform(std::string key);  // "linux-x86_64", ...; default: this build's

  std::expected<Updater, std::string> build() const;

 private:
  std::expected<Settings, std::string> settings_;
  std::string app_name_, current_version_;
  Services services_;
  std::function<void()> before_exit_;
  std::string platform_;
};

// The update facility, registered as the plugin "updater".
class UpdaterPlugin final : public shell::Plugin {
 public:
  explicit UpdaterPlugin(Services services) : services_(std::move(services)) {}
  std::string name() const override { return "updater"; }
  std::string init_script() const override;
  void handle(shell::Invoke& call) override;

  // A builder from the configuration's "updater" block and the product's name and version.
  UpdaterBuilder builder(const shell::Config& config) const;

 private:
  Services services_;
};

std::shared_ptr<UpdaterPlugin> updater_plugin(Services services = Services::system());

}  // namespace platform::updater
