/*
 * Runs a callable on a new POSIX thread with a chosen stack size and blocks until it finishes,
 * turning a failed start or an escaped exception into an error value. The Job lives on the
 * caller's stack and is shared with the thread; the caller reads it only after the join, so every
 * write from the thread is done by then.
 */
#include "platform/os/thread.hpp"

#include <pthread.h>

#include <exception>

#include "error_text.hpp"

namespace platform::os {
namespace {

struct Job {
  const std::function<void()>* body;
  std::string name;
  std::string failure;
  bool failed = false;
};

void* thread_main(void* arg) {
  auto* job = static_cast<Job*>(arg);
  // Linux thread names hold at most 15 characters plus the terminator, and a longer one makes the
  // call fail.
  pthread_setname_np(pthread_self(), job->name.substr(0, 15).c_str());
  try {
    (*job->body)();
  } catch (const std::exception& e) {
    job->failed = true;
    job->failure = e.what();
  } catch (...) {
    job->failed = true;
    job->failure = "bilinmeyen hata";
  }
  return nullptr;
}

}  // namespace

std::expected<void, ThreadFailure> run_on_thread(std::size_t stack_bytes, const std::string& name,
                                                 const std::function<void()>& body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  Job job{&body, name, {}, false};
  pthread_t tid;
  // A refused stack size leaves rc nonzero, so no thread is created and the error below is
  // reported.
  if (rc == 0) rc = pthread_create(&tid, &attr, thread_main, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::unexpected(ThreadFailure{true, errno_text(rc)});
  pthread_join(tid, nullptr);
  if (job.failed) return std::unexpected(ThreadFailure{false, job.failure});
  return {};
}

}  // namespace platform::os
