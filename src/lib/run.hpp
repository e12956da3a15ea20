#pragma once
#include "platform/shell/app.hpp"

namespace velundar {

// The registrations of start-up, in order: update facility, process facility, PendingUpdate,
// command handler, setup hook.
platform::shell::Builder app_builder();

// The whole process start; ends the process.
[[noreturn]] void run();

}  // namespace velundar
