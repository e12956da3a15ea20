/*
 * Reads an environment variable with getenv; an unset value and one that is not valid UTF-8 both
 * give nothing.
 */
#include "platform/os/env.hpp"

#include <cstdlib>

#include "platform/os/utf8.hpp"

namespace platform::os {

std::optional<std::string> env_var(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  std::string value(v);
  if (!is_valid_utf8(value)) return std::nullopt;
  return value;
}

}  // namespace platform::os
