#pragma once
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "platform/shell/app_handle.hpp"
#include "platform/updater/updater.hpp"

namespace velundar {

// Nothing found, the found version's text, or the failing step's error text.
using UpdateCheckResult = std::expected<std::optional<std::string>, std::string>;
using UpdateCheckDone = std::move_only_function<void(UpdateCheckResult)>;

inline constexpr std::string_view kUpdateEvent = "guncelleme-hazir";

// A client log line, stamped by the application's clock.
void append_update_log(const platform::shell::AppHandle& app, std::string_view line);

// The updater for one check: the configuration's settings, with the endpoint
// "{server}/istemci/latest.json" when a server address is stored (read anew at every call).
std::expected<platform::updater::Updater, std::string> build_updater(
    const platform::shell::AppHandle& app);

// One update check; `done` gets the outcome on a worker thread. Silent: a found update is
// downloaded and installed at once and the process ends. Announcing: it goes into
// PendingUpdate, the page gets "guncelleme-hazir", and `done` the version text. The transfers
// run on the blocking pool.
void run_update_check(platform::shell::AppHandle app, bool sessiz, UpdateCheckDone done);

// Downloads, verifies and installs on the blocking pool; `failed` gets the error text. On
// success the process ends, so `failed` is never called.
void install_found_update(platform::shell::AppHandle app, platform::updater::FoundUpdate update,
                          std::move_only_function<void(std::string)> failed);

}  // namespace velundar
