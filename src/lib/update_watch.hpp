#pragma once
#include <chrono>

#include "platform/shell/app_handle.hpp"

namespace velundar {

inline constexpr std::chrono::seconds kUpdateWatchWait{14400};

// A silent check at once, then an announcing check `wait` after each check's outcome was
// handled, for as long as the process lives. Errors and the first "nothing found" go to the
// client log. Waits on the runtime's timer.
void update_watch_task(platform::shell::AppHandle app,
                       std::chrono::steady_clock::duration wait = kUpdateWatchWait);

}  // namespace velundar
