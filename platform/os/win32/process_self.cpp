/*
 * Reports this process's id and restarts the program: restart_self launches the same executable
 * without arguments, then ends through _Exit, skipping exit handlers and destructors.
 */
#include "platform/os/process_self.hpp"

#include <windows.h>

#include <cstdlib>
#include <iterator>
#include <string>

namespace platform::os {

std::uint32_t current_process_id() { return GetCurrentProcessId(); }

void restart_self() {
  // A fresh start of the same program, then this process ends.
  wchar_t path[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
  // A count equal to the buffer size means a truncated path, so nothing is launched and the exit
  // code is 1.
  if (n > 0 && n < std::size(path)) {
    std::wstring cmd = L"\"" + std::wstring(path, n) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(path, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
      std::_Exit(0);
    }
  }
  std::_Exit(1);
}

}  // namespace platform::os
