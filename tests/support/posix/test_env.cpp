/*
 * POSIX versions of the test helpers for environment variables, thread stacks, standard input and
 * address space.
 */
#include "test_env.hpp"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace velundar::testing {

const char* const kTempFolderVariable = "TMPDIR";
const char kPathListSeparator = ':';

std::optional<std::string> get_env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  // An unset variable gives nullopt; one set to an empty value gives an empty string.
  if (!v) return std::nullopt;
  return std::string(v);
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name.c_str());
}

std::size_t current_stack_bytes() {
  std::size_t stack = 0;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  pthread_attr_getstacksize(&attr, &stack);
  pthread_attr_destroy(&attr);
  return stack;
}

// Affects only threads created later with default attributes; returns the old size for restoring,
// or 0 if unreadable.
std::size_t set_default_thread_stack(std::size_t bytes) {
  pthread_attr_t attr;
  std::size_t before = 0;
  if (pthread_getattr_default_np(&attr) != 0) return 0;
  pthread_attr_getstacksize(&attr, &before);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_setattr_default_np(&attr);
  pthread_attr_destroy(&attr);
  return before;
}

// Keeps a duplicate of descriptor 0 for the destructor, then makes stdin a pipe holding one fixed
// 13-byte line; the write end is closed first, so reads after the line see end of file.
StdinWithBytes::StdinWithBytes() : saved_(::dup(0)) {
  int fds[2];
  if (saved_ < 0 || ::pipe(fds) != 0) throw std::runtime_error("pipe");
  (void)!::write(fds[1], "kasa girdisi\n", 13);
  ::close(fds[1]);
  ::dup2(fds[0], 0);
  ::close(fds[0]);
}

StdinWithBytes::~StdinWithBytes() {
  ::dup2(static_cast<int>(saved_), 0);
  ::close(static_cast<int>(saved_));
}

void* reserve_address_space(std::size_t bytes) {
  // PROT_NONE with MAP_NORESERVE claims addresses without committing memory; returns null on
  // failure.
  void* p = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void release_address_space(void* p, std::size_t bytes) { ::munmap(p, bytes); }

}  // namespace velundar::testing
