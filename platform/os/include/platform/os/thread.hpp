#pragma once
#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace platform::os {

struct ThreadFailure {
  bool not_started = false;  // the system refused the thread; otherwise the body failed
  std::string text;
};

// Runs the body on a new thread with the given stack size and waits for it. An exception that
// leaves the body is reported as an abnormal end with its text.
std::expected<void, ThreadFailure> run_on_thread(std::size_t stack_bytes, const std::string& name,
                                                 const std::function<void()>& body);

}  // namespace platform::os
