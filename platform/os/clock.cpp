/*
 * Gives the program one process-wide Clock backed by the system wall clock and real thread sleeps,
 * created on the first call.
 */
#include "platform/os/clock.hpp"

#include <thread>

namespace platform::os {
namespace {

class StandardClock final : public Clock {
 public:
  std::chrono::system_clock::time_point now() override { return std::chrono::system_clock::now(); }
  void sleep_for(std::chrono::milliseconds duration) override {
    std::this_thread::sleep_for(duration);
  }
};

}  // namespace

Clock& system_clock() {
  static StandardClock clock;
  return clock;
}

}  // namespace platform::os
