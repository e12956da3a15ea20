#include "platform/os/temp_dir.hpp"

#include "win_text.hpp"

namespace platform::os {
namespace {

class WinTempFolder final : public TempFolder {
 public:
  std::filesystem::path path() override {
    wchar_t buf[MAX_PATH + 1];
    const DWORD n = GetTempPathW(static_cast<DWORD>(std::size(buf)), buf);
    if (n == 0 || n > std::size(buf)) return std::filesystem::path(L".");
    std::wstring dir(buf, n);
    // The folder itself, not "C:\...\Temp\" with its closing separator.
    if (dir.size() > 3 && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
    return std::filesystem::path(dir);
  }

  std::expected<void, std::string> write_private_file(const std::filesystem::path& file,
                                                      std::string_view bytes) override {
    if (bytes.size() > MAXDWORD)
      return std::unexpected(win32::system_text(ERROR_INVALID_PARAMETER));
    // Remove, then create new: CREATE_NEW fails on anything that still stands at the name, and
    // a link left there is deleted itself, never followed. The user's temporary folder admits
    // only its owner already.
    DeleteFileW(file.c_str());
    HANDLE f = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (f == INVALID_HANDLE_VALUE) return std::unexpected(win32::system_text(GetLastError()));
    DWORD written = 0;
    const BOOL ok = WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    const DWORD err = GetLastError();
    const BOOL closed = CloseHandle(f);
    if (!ok) return std::unexpected(win32::system_text(err));
    if (written != bytes.size()) return std::unexpected(std::string("kısa yazma"));
    if (!closed) return std::unexpected(win32::system_text(GetLastError()));
    return {};
  }

  void remove(const std::filesystem::path& file) override { DeleteFileW(file.c_str()); }
};

}  // namespace

TempFolder& system_temp_folder() {
  static WinTempFolder folder;
  return folder;
}

}  // namespace platform::os
