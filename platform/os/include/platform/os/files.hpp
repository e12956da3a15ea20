#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform::os {

// A path from UTF-8 text, whatever the platform's native encoding.
std::filesystem::path path_from_utf8(std::string_view utf8);
// The path as UTF-8 text, for scripts and command lines.
std::string path_to_utf8(const std::filesystem::path& path);

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

// Opens the file for appending (created when missing, shared with other openers), writes the
// bytes with one append so concurrent writers never interleave inside them, and closes it.
std::expected<void, std::string> append_to_file(const std::filesystem::path& path,
                                                std::string_view bytes);

}  // namespace platform::os
