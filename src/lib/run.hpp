#pragma once
#include <expected>
#include <functional>

#include "platform/os/thread.hpp"
#include "platform/shell/app.hpp"
#include "platform/updater/updater.hpp"
#include "services.hpp"

namespace velundar {

// The registrations of start-up, in order: update facility, process facility, PendingUpdate,
// the system services the commands use, command handler, setup hook. Tests hand in services of
// their own, the update facility's included.
platform::shell::Builder app_builder(
    Services services = system_services(),
    platform::updater::Services update_services = platform::updater::Services::system());

// Runs the body on the thread that builds the manifest (8 MiB of stack) and waits for it.
std::expected<void, platform::os::ThreadFailure> on_manifest_thread(
    const std::function<void()>& body);

// The whole process start; ends the process.
[[noreturn]] void run();

}  // namespace velundar
