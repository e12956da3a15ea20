#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace platform::os {

// A path from UTF-8 text, and back, whatever the platform's native encoding (bytes on POSIX,
// UTF-16 on Windows).
std::filesystem::path path_from_utf8(std::string_view utf8);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace platform::os
