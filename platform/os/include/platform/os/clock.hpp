#pragma once
#include <chrono>

namespace platform::os {

// Wall-clock time and pauses; tests hand commands a fake so a pause shows in order and costs no
// time.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

Clock& system_clock();

}  // namespace platform::os
