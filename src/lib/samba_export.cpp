#include "samba_export.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "client_files.hpp"
#include "platform/os/files.hpp"
#include "platform/os/process.hpp"
#include "platform/os/process_self.hpp"
#include "platform/os/temp_dir.hpp"
#include "platform/os/utf8.hpp"
#include "platform/shell/runtime.hpp"
#include "text.hpp"

namespace velundar {

namespace embedded {
extern const std::string_view samba_export_script;
}  // namespace embedded

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

using Job = std::expected<std::string, std::string>;

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace

std::string_view samba_export_script() { return embedded::samba_export_script; }

Job samba_export_blocking(const std::optional<std::string>& connection) {
  // Both file names carry only the process id: two exports at once would share them.
  static std::mutex one_at_a_time;
  const std::lock_guard lock(one_at_a_time);

  const std::filesystem::path dir = platform::os::temp_dir();
  const auto pid = platform::os::current_process_id();
  const std::filesystem::path script = dir / fmt::format("tembris-samba-{}.ps1", pid);
  const std::filesystem::path document = dir / fmt::format("tembris-samba-{}.json", pid);

  // Windows PowerShell reads a script without a byte-order mark in the ANSI code page.
  const std::string_view text = samba_export_script();
  const auto written = text.starts_with(kBom)
                           ? platform::os::write_private_file(script, text)
                           : platform::os::write_private_file(script, std::string(kBom) += text);
  if (!written) return std::unexpected(fmt::format("geçici dosya yazılamadı: {}", written.error()));

  // Each value is one argument of its own; the connection never becomes script text.
  std::vector<std::string> args = {
      "-NoProfile", "-NonInteractive", "-ExecutionPolicy",
      "Bypass",     "-File",           platform::os::path_to_utf8(script),
      "-Sessiz",    "-Cikti",          platform::os::path_to_utf8(document)};
  if (connection && !trim_unicode_ws(*connection).empty()) {
    args.emplace_back("-Baglanti");
    args.push_back(*connection);
  }
  auto run = platform::os::run_process("powershell.exe", args);
  remove_quietly(script);
  if (!run) return std::unexpected(fmt::format("PowerShell başlatılamadı: {}", run.error()));

  // Standard output is never looked at: the answer comes from the document file alone.
  if (run->exit_code != 0) {
    remove_quietly(document);
    std::string message(trim_unicode_ws(utf8_lossy(run->err)));
    append_client_log(fmt::format("samba_export hatası: {}", message));
    if (message.empty()) return std::unexpected(std::string("SambaPOS verisi okunamadı"));
    return std::unexpected(std::move(message));
  }

  auto read = platform::os::read_whole_file(document);
  remove_quietly(document);
  if (!read) return std::unexpected(fmt::format("çıktı okunamadı: {}", read.error()));
  if (!platform::os::is_valid_utf8(*read))
    return std::unexpected(std::string("çıktı okunamadı: geçerli UTF-8 metin değil"));
  return std::move(*read);
}

void samba_export(platform::shell::Invoke call) {
  auto connection = platform::shell::arg_optional_string(call, "connection");
  if (!connection) {
    call.answer.reject(std::move(connection).error());
    return;
  }
  call.app.runtime().spawn_blocking<Job>(
      [c = std::move(*connection)] { return samba_export_blocking(c); },
      [answer = call.answer](std::expected<Job, std::string> end) {
        if (!end) return answer.reject(std::move(end).error());  // panicked or cancelled
        if (!*end) return answer.reject(std::move(*end).error());
        answer.resolve(boost::json::string(**end));
      });
}

}  // namespace velundar
