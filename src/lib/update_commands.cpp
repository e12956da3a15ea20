/*
 * Two page commands on top of the update check. check_update announces, so its find waits in
 * PendingUpdate. install_update then takes that stored update, or runs a check of its own when
 * none is waiting. Success ends the process, so only failures are answered.
 */
#include "update_commands.hpp"

#include <mutex>
#include <utility>

#include "pending_update.hpp"
#include "platform/shell/runtime.hpp"
#include "update_check.hpp"

namespace velundar {
namespace {

using platform::updater::FoundUpdate;

void install_or_reject(const platform::shell::Invoke& call, FoundUpdate update) {
  install_found_update(call.app, std::move(update), [answer = call.answer](std::string error) {
    answer.reject(std::move(error));
  });
}

}  // namespace

void check_update(platform::shell::Invoke call) {
  // With `false` the check only announces, so a found update is stored for install_update rather
  // than installed.
  run_update_check(call.app, false, [answer = call.answer](UpdateCheckResult r) {
    if (!r)
      answer.reject(std::move(r).error());
    else if (!*r)
      answer.resolve(nullptr);
    else
      answer.resolve(boost::json::value(**r));
  });
}

void install_update(platform::shell::Invoke call) {
  std::optional<FoundUpdate> stored;
  if (auto pending = call.app.state<PendingUpdate>()) {
    std::lock_guard lock(pending->mutex);
    // The slot is emptied under the lock. A second call, or one after a failed install, therefore
    // runs a fresh check instead of reusing it.
    stored = std::exchange(pending->slot, std::nullopt);
  }
  // A stored update carries its own location and signature: no new check.
  if (stored) return install_or_reject(call, std::move(*stored));

  auto updater = build_updater(call.app);
  if (!updater) return call.answer.reject(std::move(updater).error());
  auto& runtime = call.app.runtime();
  runtime.spawn_blocking<std::expected<std::optional<FoundUpdate>, std::string>>(
      [updater = std::move(*updater)] { return updater.check(); },
      [call = std::move(call)](auto outcome) mutable {
        if (!outcome) return call.answer.reject(std::move(outcome).error());
        if (!*outcome) return call.answer.reject(std::move(*outcome).error());
        // Here a check finding nothing is a rejection, unlike check_update's null answer.
        if (!**outcome) return call.answer.reject("Güncelleme yok");
        install_or_reject(call, std::move(***outcome));
      });
}

}  // namespace velundar
