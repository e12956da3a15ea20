#pragma once
#include <optional>
#include <string>

namespace platform::os {

// The value of an environment variable when it is set and valid Unicode text; an empty value
// counts as set.
std::optional<std::string> env_var(const std::string& name);

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

}  // namespace platform::os
