#pragma once
#include <optional>
#include <string>

namespace platform::os {

// The value of an environment variable when it is set and valid Unicode text; an empty value
// counts as set.
std::optional<std::string> env_var(const std::string& name);

}  // namespace platform::os
