#pragma once
// Text at the Windows API's edge: UTF-16 there, UTF-8 everywhere above it.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform::os::win32 {

// Ill-formed UTF-8 becomes U+FFFD; callers that must refuse such text check it first.
std::wstring widen(std::string_view utf8);
// Nothing when the text holds a lone surrogate, which has no UTF-8 form.
std::optional<std::string> narrow(std::wstring_view utf16);
// The system's message for an error code (GetLastError, WSAGetLastError), without its full stop;
// `module` first when given (WinHTTP keeps its codes' texts in its own).
std::string system_text(DWORD code, HMODULE module = nullptr);

}  // namespace platform::os::win32
