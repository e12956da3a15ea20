/*
 * Converts text between the UTF-8 used above the Windows API and the UTF-16 it takes, and turns
 * system error codes into UTF-8 messages. Each conversion calls the Windows function twice: first
 * with no buffer to learn the length, then to fill a string of exactly that length. system_text
 * builds on narrow for its result.
 */
#include "win_text.hpp"

namespace platform::os::win32 {

std::wstring widen(std::string_view utf8) {
  // An empty view returns early because the sizing call fails on a zero length and would give 0.
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::optional<std::string> narrow(std::wstring_view utf16) {
  if (utf16.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(),
                                    static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
  // With WC_ERR_INVALID_CHARS the sizing call fails on a lone surrogate, so nothing is returned
  // instead of altered text.
  if (n <= 0) return std::nullopt;
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), static_cast<int>(utf16.size()),
                      out.data(), n, nullptr, nullptr);
  return out;
}

std::string system_text(DWORD code, HMODULE module) {
  wchar_t* buf = nullptr;
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                         FORMAT_MESSAGE_IGNORE_INSERTS | (module ? FORMAT_MESSAGE_FROM_HMODULE : 0),
                     module, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  // When FormatMessageW finds no message, buf stays null and n is 0, so the text is empty.
  std::wstring text(buf ? buf : L"", n);
  LocalFree(buf);
  // Strips the trailing line break, spaces and full stop, so "...not found.\r\n" ends at "found".
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                           text.back() == L'.'))
    text.pop_back();
  auto out = narrow(text).value_or(std::string());
  // Text that is missing or does not convert gives a fixed prefix with the decimal code.
  if (out.empty()) out = "Windows hatası " + std::to_string(code);
  return out;
}

}  // namespace platform::os::win32
