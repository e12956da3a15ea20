/*
 * Keeps update checks running: one silent check, then a chain of announcing checks. Each check's
 * callback schedules the next one on the runtime timer, so at most one check is pending at a time.
 */
#include "update_watch.hpp"

#include "platform/shell/runtime.hpp"
#include "update_check.hpp"

namespace velundar {
namespace {

using Duration = std::chrono::steady_clock::duration;

void log_error(const platform::shell::AppHandle& app, const UpdateCheckResult& r) {
  if (!r) append_update_log(app, "güncelleme hatası: " + r.error());
}

void wait_then_announce(platform::shell::AppHandle app, Duration wait) {
  auto& runtime = app.runtime();
  runtime.after(wait, [app = std::move(app), wait]() mutable {
    // The callback re-arms the timer itself, so the interval is counted from when each outcome is
    // handled.
    run_update_check(app, false, [app, wait](UpdateCheckResult r) {
      log_error(app, r);
      wait_then_announce(app, wait);
    });
  });
}

}  // namespace

void update_watch_task(platform::shell::AppHandle app, Duration wait) {
  run_update_check(app, true, [app, wait](UpdateCheckResult r) {
    log_error(app, r);
    if (r && !*r) append_update_log(app, "güncelleme yok");
    wait_then_announce(app, wait);
  });
}

}  // namespace velundar
