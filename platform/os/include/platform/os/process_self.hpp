#pragma once
#include <cstdint>

namespace platform::os {

std::uint32_t current_process_id();

// Replaces this process with a fresh start of the same program.
[[noreturn]] void restart_self();

}  // namespace platform::os
