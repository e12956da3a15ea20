#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform::os {

// The user's temporary folder as the system reports it (POSIX: TMPDIR, else /tmp; Windows:
// GetTempPath).
std::filesystem::path temp_dir();

// Creates the file with exactly these bytes, readable and writable by its owner only. Whatever
// stood at the path before is removed first and never followed: the temporary folder is shared
// with other users, who may have put a link there. The error is the system's description.
std::expected<void, std::string> write_private_file(const std::filesystem::path& path,
                                                    std::string_view bytes);

}  // namespace platform::os
