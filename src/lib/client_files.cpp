/*
 * Keeps two files in the client's folder under APPDATA. The server address file is read and
 * checked on each call, and the log file gets one timestamped line per append. Both functions
 * quietly give up when APPDATA is unset or a file operation fails.
 */
#include "client_files.hpp"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <system_error>

#include "platform/os/env.hpp"
#include "platform/os/files.hpp"
#include "platform/os/paths.hpp"
#include "platform/os/utf8.hpp"
#include "text.hpp"

namespace velundar {
namespace {

constexpr std::string_view kClientFolder = "TembrisPOS";
constexpr std::string_view kServerFile = "sunucu.txt";
constexpr std::string_view kLogFile = "istemci.log";

// There is no folder when APPDATA is unset. The folder itself is not created here.
std::optional<std::filesystem::path> client_folder() {
  auto appdata = platform::os::env_var("APPDATA");
  if (!appdata) return std::nullopt;
  return platform::os::path_from_utf8(*appdata) / platform::os::path_from_utf8(kClientFolder);
}

}  // namespace

std::optional<std::string> read_server_address() {
  auto folder = client_folder();
  if (!folder) return std::nullopt;
  auto content = platform::os::read_whole_file(*folder / platform::os::path_from_utf8(kServerFile));
  // Bytes that are not valid UTF-8 count as no address, just like an unreadable file.
  if (!content || !platform::os::is_valid_utf8(*content)) return std::nullopt;
  std::string_view text = trim_unicode_ws(*content);
  while (text.ends_with('/')) text.remove_suffix(1);
  // This is checked after the slashes are stripped, so a file holding only "///" gives nothing.
  if (text.empty()) return std::nullopt;
  if (!text.starts_with("http://") && !text.starts_with("https://")) return std::nullopt;
  return std::string(text);
}

void append_client_log(std::string_view message, platform::os::Clock& clock) {
  auto folder = client_folder();
  if (!folder) return;
  std::error_code ignored;
  // The folder is created first so the append can succeed on first use. A failure here only shows
  // up as a failed append, which is ignored as well.
  std::filesystem::create_directories(*folder, ignored);
  const auto since_epoch = clock.now().time_since_epoch();
  // The time is floored to whole seconds and clamped at 0, so a clock set before the epoch logs
  // "[0]".
  const auto seconds =
      std::max<std::int64_t>(0, std::chrono::floor<std::chrono::seconds>(since_epoch).count());
  // One write of the whole line, so lines of concurrent writers never interleave.
  (void)platform::os::append_to_file(*folder / platform::os::path_from_utf8(kLogFile),
                                     fmt::format("[{}] {}\n", seconds, message));
}

}  // namespace velundar
