#include "platform/os/files.hpp"

#include "win_text.hpp"

namespace platform::os {
namespace {

struct Handle {
  HANDLE h;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

// Every writer locks this one byte, far past any real content: appends are serialised while
// readers, whose ranges never reach it, are not held up (Windows locks are mandatory).
constexpr DWORD kAppendLockHigh = 0x7FFFFFFF;

}  // namespace

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
  Handle f{CreateFileW(path.c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) return std::unexpected(win32::system_text(GetLastError()));
  std::string out;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(f.h, buf, sizeof buf, &n, nullptr))
      return std::unexpected(win32::system_text(GetLastError()));
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

std::expected<void, std::string> append_to_file(const std::filesystem::path& path,
                                                std::string_view bytes) {
  if (bytes.size() > MAXDWORD) return std::unexpected(win32::system_text(ERROR_INVALID_PARAMETER));
  Handle f{CreateFileW(path.c_str(), GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) return std::unexpected(win32::system_text(GetLastError()));
  // Append-only access alone let concurrent lines overwrite each other under Wine; the end is
  // found and written under the lock instead.
  OVERLAPPED lock{};
  lock.OffsetHigh = kAppendLockHigh;
  if (!LockFileEx(f.h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lock))
    return std::unexpected(win32::system_text(GetLastError()));
  DWORD written = 0;
  const BOOL ok = SetFilePointerEx(f.h, LARGE_INTEGER{}, nullptr, FILE_END) &&
                  WriteFile(f.h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  const DWORD err = GetLastError();
  UnlockFileEx(f.h, 0, 1, 0, &lock);
  if (!ok) return std::unexpected(win32::system_text(err));
  if (written != bytes.size()) return std::unexpected(std::string("kısa yazma"));
  return {};
}

}  // namespace platform::os
