#include "samba_export.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

#include "client_files.hpp"
#include "platform/os/files.hpp"
#include "platform/os/paths.hpp"
#include "platform/os/process_self.hpp"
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

}  // namespace

std::string_view samba_export_script() { return embedded::samba_export_script; }

Job samba_export_blocking(const std::optional<std::string>& connection,
                          platform::os::ProcessRunner& processes, platform::os::TempFolder& temp,
                          platform::os::Clock& clock) {
  // Both file names carry only the process id: two exports at once would share them.
  static std::mutex one_at_a_time;
  const std::lock_guard lock(one_at_a_time);

  const std::filesystem::path dir = temp.path();
  const auto pid = platform::os::current_process_id();
  const std::filesystem::path script = dir / fmt::format("tembris-samba-{}.ps1", pid);
  const std::filesystem::path document = dir / fmt::format("tembris-samba-{}.json", pid);

  // Windows PowerShell reads a script without a byte-order mark in the ANSI code page.
  const std::string_view text = samba_export_script();
  const auto written = text.starts_with(kBom)
                           ? temp.write_private_file(script, text)
                           : temp.write_private_file(script, std::string(kBom) += text);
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
  auto run = processes.run("powershell.exe", args);
  temp.remove(script);
  if (!run) return std::unexpected(fmt::format("PowerShell başlatılamadı: {}", run.error()));

  // Standard output is never looked at: the answer comes from the document file alone.
  if (run->exit_code != 0) {
    temp.remove(document);
    std::string message(trim_unicode_ws(utf8_lossy(run->err)));
    append_client_log(fmt::format("samba_export hatası: {}", message), clock);
    if (message.empty()) return std::unexpected(std::string("SambaPOS verisi okunamadı"));
    return std::unexpected(std::move(message));
  }

  auto read = platform::os::read_whole_file(document);
  temp.remove(document);
  if (!read) return std::unexpected(fmt::format("çıktı okunamadı: {}", read.error()));
  if (!platform::os::is_valid_utf8(*read))
    return std::unexpected(std::string("çıktı okunamadı: geçerli UTF-8 metin değil"));
  return std::move(*read);
}

void samba_export(platform::shell::Invoke& call, const Services& services,
                  const std::optional<std::string>& connection) {
  call.app.runtime().spawn_blocking<Job>(
      [connection, s = services] {
        return samba_export_blocking(connection, *s.processes, *s.temp, *s.clock);
      },
      [answer = call.answer](std::expected<Job, std::string> end) {
        if (!end) return answer.reject(std::move(end).error());  // panicked or cancelled
        if (!*end) return answer.reject(std::move(*end).error());
        boost::json::string document(**end);
        std::exchange(**end, std::string());  // held once while the answer's text is made
        answer.resolve(std::move(document));
      });
}

}  // namespace velundar
