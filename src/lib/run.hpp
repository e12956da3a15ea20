#pragma once
#include "platform/shell/app.hpp"
#include "services.hpp"

namespace velundar {

// The registrations of start-up, in order: update facility, process facility, PendingUpdate,
// the system services the commands use, command handler, setup hook.
platform::shell::Builder app_builder(Services services = system_services());

// The whole process start; ends the process.
[[noreturn]] void run();

}  // namespace velundar
