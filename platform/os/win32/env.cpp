#include "platform/os/env.hpp"

#include "win_text.hpp"

namespace platform::os {

// The wide environment: the narrow one is in the ANSI code page and mangles UTF-8 values.
std::optional<std::string> env_var(const std::string& name) {
  const std::wstring wname = win32::widen(name);
  std::wstring value(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n =
        GetEnvironmentVariableW(wname.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();  // set to the empty text
    }
    if (n < value.size()) {
      value.resize(n);
      return win32::narrow(value);
    }
    value.resize(n);  // n counts the terminating zero when the buffer was too small
  }
}

}  // namespace platform::os
