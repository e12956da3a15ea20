#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform::os {

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

// Opens the file for appending (created when missing, shared with other openers), writes the
// bytes with one append so concurrent writers never interleave inside them, and closes it.
std::expected<void, std::string> append_to_file(const std::filesystem::path& path,
                                                std::string_view bytes);

}  // namespace platform::os
