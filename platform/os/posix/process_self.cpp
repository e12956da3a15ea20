/*
 * Reports the process id, and restarts the program by executing the binary that /proc/self/exe
 * links to, with no arguments beyond its path.
 */
#include "platform/os/process_self.hpp"

#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace platform::os {

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

void restart_self() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n > 0) {
    // readlink adds no terminator; the buffer size passed to it left one byte free for this one.
    path[n] = '\0';
    char* argv[] = {path, nullptr};
    ::execv(path, argv);
  }
  std::_Exit(1);
}

}  // namespace platform::os
