#pragma once
#include "platform/shell/app.hpp"
#include "platform/updater/updater.hpp"

namespace velundar {

// The registrations of start-up, in order: update facility, process facility, PendingUpdate,
// command handler, setup hook. Tests hand the update facility services of their own.
platform::shell::Builder app_builder(
    platform::updater::Services update_services = platform::updater::Services::system());

// The whole process start; ends the process.
[[noreturn]] void run();

}  // namespace velundar
