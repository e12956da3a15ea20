#include "platform/os/thread.hpp"

#include <process.h>

#include <climits>
#include <exception>

#include "win_text.hpp"

namespace platform::os {
namespace {

struct Job {
  const std::function<void()>* body;
  std::wstring name;
  std::string failure;
  bool failed = false;
};

// Windows 10 has it; older systems and these headers do not, so it is looked up.
void name_thread(const std::wstring& name) {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set) set(GetCurrentThread(), name.c_str());
}

unsigned __stdcall thread_main(void* arg) {
  auto* job = static_cast<Job*>(arg);
  name_thread(job->name);
  try {
    (*job->body)();
  } catch (const std::exception& e) {
    job->failed = true;
    job->failure = e.what();
  } catch (...) {
    job->failed = true;
    job->failure = "bilinmeyen hata";
  }
  return 0;
}

}  // namespace

std::expected<void, ThreadFailure> run_on_thread(std::size_t stack_bytes, const std::string& name,
                                                 const std::function<void()>& body) {
  // The count is 32 bits wide here; a larger one must not wrap into a small stack.
  if (stack_bytes > UINT_MAX)
    return std::unexpected(ThreadFailure{true, win32::system_text(ERROR_NOT_ENOUGH_MEMORY)});
  Job job{&body, win32::widen(name), {}, false};
  // The size is the reservation, as on Linux; otherwise it would only be the first commit.
  const auto handle = reinterpret_cast<HANDLE>(
      _beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), thread_main, &job,
                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (handle == nullptr)
    return std::unexpected(ThreadFailure{true, win32::system_text(GetLastError())});
  WaitForSingleObject(handle, INFINITE);
  CloseHandle(handle);
  if (job.failed) return std::unexpected(ThreadFailure{false, job.failure});
  return {};
}

}  // namespace platform::os
