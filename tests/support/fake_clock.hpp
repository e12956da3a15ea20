#pragma once
// A clock that stands still at a chosen time and logs pauses instead of taking them.
#include <chrono>
#include <memory>
#include <string>

#include "call_log.hpp"
#include "platform/os/clock.hpp"

namespace velundar::testing {

class FakeClock final : public platform::os::Clock {
 public:
  std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
  std::chrono::system_clock::time_point time{std::chrono::seconds(1'700'000'000)};

  std::chrono::system_clock::time_point now() override { return time; }
  void sleep_for(std::chrono::milliseconds duration) override {
    log->add("sleep " + std::to_string(duration.count()));
  }
};

}  // namespace velundar::testing
