// Windows: the package is an installer program, started hidden and detached from the client
// with the same two arguments as on Linux: the install mode and the client to start again.
#include "platform/updater/installer.hpp"

#include <windows.h>

#include <random>
#include <utility>

#include "platform/os/command_line.hpp"
#include "platform/os/paths.hpp"
#include "win_text.hpp"

namespace platform::updater {
namespace {

using platform::os::win32::system_text;

class WinInstaller final : public Installer {
 public:
  std::expected<void, std::string> start(const std::filesystem::path& package,
                                         std::string_view install_mode) override {
    wchar_t exe[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, exe, static_cast<DWORD>(std::size(exe)));
    if (n == 0 || n >= std::size(exe))
      return std::unexpected("istemcinin yolu okunamadı: " + system_text(GetLastError()));
    const auto line = platform::os::windows_command_line(
        platform::os::path_to_utf8(package),
        {"--" + std::string(install_mode),
         platform::os::path_to_utf8(std::filesystem::path(std::wstring(exe, n)))});
    if (!line) return std::unexpected(line.error());
    std::wstring wline = platform::os::path_from_utf8(*line).wstring();
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // Nothing of the client is handed on, and the installer outlives it without a console.
    if (!CreateProcessW(package.c_str(), wline.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP |
                            CREATE_UNICODE_ENVIRONMENT,
                        nullptr, nullptr, &si, &pi))
      return std::unexpected(system_text(GetLastError()));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return {};
  }
};

}  // namespace

std::shared_ptr<Installer> system_installer() { return std::make_shared<WinInstaller>(); }

std::expected<std::filesystem::path, std::string> make_private_dir(
    const std::filesystem::path& parent, std::string_view prefix) {
  // A name nobody could have taken before: CreateDirectoryW fails on one that exists. The user's
  // temporary folder admits only its owner.
  std::random_device rd;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const auto dir = parent / (std::string(prefix) + std::to_string(rd()) + std::to_string(rd()));
    if (CreateDirectoryW(dir.c_str(), nullptr)) return dir;
    if (GetLastError() != ERROR_ALREADY_EXISTS)
      return std::unexpected("geçici klasör oluşturulamadı: " + system_text(GetLastError()));
  }
  return std::unexpected("geçici klasör oluşturulamadı: " + system_text(ERROR_ALREADY_EXISTS));
}

std::expected<MappedFile, std::string> MappedFile::open(const std::filesystem::path& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return std::unexpected(system_text(GetLastError()));
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(f, &size)) {
    const DWORD e = GetLastError();
    CloseHandle(f);
    return std::unexpected(system_text(e));
  }
  if (size.QuadPart == 0) {
    CloseHandle(f);
    return MappedFile(nullptr, 0);
  }
  HANDLE mapping = CreateFileMappingW(f, nullptr, PAGE_READONLY, 0, 0, nullptr);
  const DWORD e = GetLastError();
  CloseHandle(f);
  if (!mapping) return std::unexpected(system_text(e));
  const void* p = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  const DWORD e2 = GetLastError();
  CloseHandle(mapping);  // the view keeps the mapping
  if (!p) return std::unexpected(system_text(e2));
  return MappedFile(static_cast<const char*>(p), static_cast<std::size_t>(size.QuadPart));
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile::~MappedFile() {
  if (data_) UnmapViewOfFile(data_);
}

}  // namespace platform::updater
