/*
 * Windows versions of the test environment helpers, using the wide API throughout and converting
 * to and from UTF-8 at the edge. wide decodes UTF-8 by hand so lone surrogates reach the
 * environment as they are, while narrow goes through the system converter. The stack functions
 * only report the calling thread's reserved stack, and StdinWithBytes swaps the process's standard
 * input handle for the read end of a filled pipe until it is destroyed.
 */
#include "test_env.hpp"

#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace velundar::testing {
namespace {

// Generalised UTF-8: a surrogate's three-byte form stays that lone surrogate, so a test can put
// text into the environment that is not Unicode (the only such text UTF-16 can hold).
std::wstring wide(const std::string& s) {
  std::wstring out;
  // The lead byte's top bits pick the length; for example ED A0 80 gives (0xD << 12) | (0x20 << 6)
  // | 0 = 0xD800, pushed as that lone unit. A lead byte without enough bytes after it stands as
  // its own value.
  for (size_t i = 0; i < s.size();) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    char32_t cp = b(0);
    size_t len = 1;
    if (cp >= 0xF0 && i + 3 < s.size()) {
      cp = (cp & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
      len = 4;
    } else if (cp >= 0xE0 && i + 2 < s.size()) {
      cp = (cp & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
      len = 3;
    } else if (cp >= 0xC0 && i + 1 < s.size()) {
      cp = (cp & 0x1F) << 6 | (b(1) & 0x3F);
      len = 2;
    }
    // Above the basic plane a surrogate pair is pushed: 0x1F600 gives 0xD83D then 0xDE00.
    if (cp >= 0x10000) {
      out.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(cp));
    }
    i += len;
  }
  return out;
}

std::string narrow(const std::wstring& s) {
  // The early return keeps a zero length out of the converter; then two passes, the first asking
  // for the byte count, the second filling a buffer of that size.
  if (s.empty()) return {};
  std::string out(
      static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()),
                                              nullptr, 0, nullptr, nullptr)),
      '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(),
                      static_cast<int>(out.size()), nullptr, nullptr);
  return out;
}

}  // namespace

const char* const kTempFolderVariable = "TMP";
const char kPathListSeparator = ';';

std::optional<std::string> get_env(const std::string& name) {
  const std::wstring n = wide(name);
  // A result of 0 means both a missing variable and one set to empty text; the last error, cleared
  // first, tells them apart.
  SetLastError(ERROR_SUCCESS);
  const DWORD size = GetEnvironmentVariableW(n.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::vector<wchar_t> buf(size);
  // The first call's size counts the terminating null, the second call's result does not, so the
  // string holds exactly the value.
  const DWORD got = GetEnvironmentVariableW(n.c_str(), buf.data(), size);
  return narrow(std::wstring(buf.data(), got));
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
  // A null value deletes the variable; the wide temporaries live to the end of the statement, so
  // their pointers stay valid for the call.
  SetEnvironmentVariableW(wide(name).c_str(), value ? wide(*value).c_str() : nullptr);
}

std::size_t current_stack_bytes() {
  ULONG_PTR low = 0, high = 0;
  GetCurrentThreadStackLimits(&low, &high);  // the whole reservation
  return high - low;
}

// The argument is ignored; the answer is the calling thread's reservation, measured as in
// current_stack_bytes.
std::size_t set_default_thread_stack(std::size_t) {
  ULONG_PTR low = 0, high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  return high - low;
}

StdinWithBytes::StdinWithBytes()
    : saved_(reinterpret_cast<std::intptr_t>(GetStdHandle(STD_INPUT_HANDLE))) {
  HANDLE read = nullptr, write = nullptr;
  // Inheritable, so children started with handle inheritance receive the pipe as input; 14 is the
  // byte length of the text, and closing the write end leaves readers an end of file after it.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!CreatePipe(&read, &write, &inheritable, 0)) throw std::runtime_error("pipe");
  DWORD n = 0;
  WriteFile(write, "kasa girdisi\r\n", 14, &n, nullptr);
  CloseHandle(write);
  SetStdHandle(STD_INPUT_HANDLE, read);
}

StdinWithBytes::~StdinWithBytes() {
  // Closes the read end installed by the constructor, then restores the saved handle, which is not
  // closed.
  CloseHandle(GetStdHandle(STD_INPUT_HANDLE));
  SetStdHandle(STD_INPUT_HANDLE, reinterpret_cast<HANDLE>(saved_));
}

void* reserve_address_space(std::size_t bytes) {
  // Reserves addresses without committing memory; VirtualAlloc answers null on failure.
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
}

// MEM_RELEASE takes size 0 and the reservation's base, so the size argument goes unused.
void release_address_space(void* p, std::size_t) { VirtualFree(p, 0, MEM_RELEASE); }

}  // namespace velundar::testing
