/*
 * Converts between UTF-8 text and filesystem paths through char8_t strings, leaving the native
 * encoding to std::filesystem::path.
 */
#include "platform/os/paths.hpp"

namespace platform::os {

std::filesystem::path path_from_utf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
  const std::u8string u8 = path.u8string();
  return {reinterpret_cast<const char*>(u8.data()), u8.size()};
}

}  // namespace platform::os
