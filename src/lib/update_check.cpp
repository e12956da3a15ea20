/*
 * Builds an updater for one check, runs the check and the download on the runtime's blocking pool,
 * and routes a found update either to an immediate install or into PendingUpdate. Callbacks run on
 * a worker thread. Each blocking job's outcome nests three layers: the runtime's failure, the
 * job's error text, and whether anything was found.
 */
#include "update_check.hpp"

#include <fmt/format.h>

#include <boost/url/parse.hpp>
#include <mutex>

#include "client_files.hpp"
#include "pending_update.hpp"
#include "platform/shell/runtime.hpp"
#include "services.hpp"

namespace velundar {
namespace {

using platform::updater::FoundUpdate;
using CheckOutcome = std::expected<std::optional<FoundUpdate>, std::string>;

}  // namespace

void append_update_log(const platform::shell::AppHandle& app, std::string_view line) {
  auto services = app.state<Services>();
  // Without registered Services, the system clock stamps the line.
  append_client_log(line, services ? *services->clock : platform::os::system_clock());
}

std::expected<platform::updater::Updater, std::string> build_updater(
    const platform::shell::AppHandle& app) {
  auto facility =
      std::dynamic_pointer_cast<platform::updater::UpdaterPlugin>(app.plugin("updater"));
  if (!facility) return std::unexpected(std::string("güncelleme eklentisi kayıtlı değil"));
  auto builder = facility->builder(app.manifest().config);
  // With no stored server address, the builder keeps the endpoints taken from the manifest's
  // updater configuration.
  if (auto server = read_server_address()) {
    const std::string endpoint = *server + "/istemci/latest.json";
    auto url = boost::urls::parse_absolute_uri(endpoint);
    if (!url)
      return std::unexpected(
          fmt::format("güncelleme adresi çözümlenemedi ({}): {}", endpoint, url.error().message()));
    if (auto r = builder.endpoints({boost::urls::url(*url)}); !r) return std::unexpected(r.error());
  }
  return builder.build();
}

void install_found_update(platform::shell::AppHandle app, FoundUpdate update,
                          std::move_only_function<void(std::string)> failed) {
  auto& runtime = app.runtime();
  runtime.spawn_blocking<std::expected<void, std::string>>(
      [update = std::move(update)] { return update.download_and_install({}, {}); },
      [app = std::move(app), failed = std::move(failed)](auto outcome) mutable {
        if (!outcome) return failed(std::move(outcome).error());
        if (!*outcome) return failed(std::move(*outcome).error());
        // Reached only when both the runtime and the install report success.
        app.restart();
      });
}

void run_update_check(platform::shell::AppHandle app, bool sessiz, UpdateCheckDone done) {
  auto updater = build_updater(app);
  if (!updater) return done(std::unexpected(std::move(updater).error()));
  auto& runtime = app.runtime();
  runtime.spawn_blocking<CheckOutcome>(
      // The updater lives only as long as this job.
      [updater = std::move(*updater)] { return updater.check(); },
      [app = std::move(app), sessiz, done = std::move(done)](auto outcome) mutable {
        // The three checks in order: the runtime failed or cancelled the job, the check returned
        // an error, or no newer version was offered (answered as nullopt, not an error).
        if (!outcome) return done(std::unexpected(std::move(outcome).error()));
        if (!*outcome) return done(std::unexpected(std::move(*outcome).error()));
        if (!**outcome) return done(std::nullopt);
        FoundUpdate update = std::move(***outcome);
        const std::string version = update.version();
        append_update_log(app,
                          fmt::format("yeni sürüm {} indiriliyor (sessiz={})", version, sessiz));
        if (sessiz) {
          install_found_update(std::move(app), std::move(update),
                               [done = std::move(done)](std::string error) mutable {
                                 done(std::unexpected(std::move(error)));
                               });
          return;
        }
        // A newer find replaces any update already waiting. Without a registered PendingUpdate the
        // update is dropped, but the page is still told the version.
        if (auto pending = app.state<PendingUpdate>()) {
          std::lock_guard lock(pending->mutex);
          pending->slot = std::move(update);
        }
        (void)app.emit(kUpdateEvent, boost::json::value(version));
        done(version);
      });
}

}  // namespace velundar
