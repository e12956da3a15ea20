/*
 * Assembles and starts the application. app_builder registers the plugins, the shared
 * PendingUpdate and Services state, the command handler and the setup step. run builds the
 * manifest on its own thread with an 8 MiB stack, then builds the app and exits with its run code.
 * Any failure before the app runs prints one line to standard error and ends the process with code
 * 101.
 */
#include "run.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "command_handler.hpp"
#include "manifest/manifest.hpp"
#include "pending_update.hpp"
#include "platform/os/thread.hpp"
#include "platform/updater/updater.hpp"
#include "setup.hpp"
#include "velundar/product.hpp"

namespace velundar {
namespace {

constexpr std::size_t kManifestStack = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& text) {
  fmt::print(stderr, "{}\n", text);
  // The flush is needed because std::_Exit skips the normal flushing of streams.
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace

platform::shell::Builder app_builder(Services services,
                                     platform::updater::Services update_services) {
  platform::shell::Builder builder;
  builder.plugin(platform::updater::updater_plugin(std::move(update_services)))
      .plugin(platform::shell::process_plugin())
      .manage(std::make_shared<PendingUpdate>())
      .manage(std::make_shared<Services>(std::move(services)))
      .invoke_handler(dispatch_native_command)
      .setup(setup_app);
  return builder;
}

std::expected<void, platform::os::ThreadFailure> on_manifest_thread(
    const std::function<void()>& body) {
  return platform::os::run_on_thread(kManifestStack, "velundar-manifest", body);
}

void run() {
  auto builder = app_builder();

  std::optional<platform::shell::ApplicationManifest> manifest;
  // The manifest is only filled when the thread runs the body to its end. A thread that could not
  // start and a body that failed are both fatal.
  auto built = on_manifest_thread([&] { manifest = generated_context(embedded_assets()); });
  if (!built) {
    if (built.error().not_started)
      fatal(
          fmt::format("8 MiB yığınlı bildirim iş parçacığı başlatılamadı: {}", built.error().text));
    fatal(fmt::format("uygulama bildirimi oluşturulamadı: {}", built.error().text));
  }

  auto app = builder.build(std::move(*manifest));
  if (!app) fatal(fmt::format("{}: {}", product::start_failure, app.error()));
  std::exit(app->run());
}

}  // namespace velundar
