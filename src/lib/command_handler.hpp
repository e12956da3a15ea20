#pragma once
#include "platform/shell/invoke.hpp"

namespace velundar {

// The application's command handler: matches the ten native command names exactly, takes the
// arguments in order and answers, or starts the asynchronous ones on the runtime. False (and no
// answer) for any other name.
bool dispatch_native_command(platform::shell::Invoke& call);

}  // namespace velundar
