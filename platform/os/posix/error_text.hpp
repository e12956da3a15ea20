#pragma once
#include <string>
#include <system_error>

namespace platform::os {

// The system's description of an errno value, as every POSIX backend reports its failures.
inline std::string errno_text(int err) { return std::system_category().message(err); }

}  // namespace platform::os
