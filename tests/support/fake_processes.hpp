#pragma once
// Child processes that are never started: each run is recorded and answered as told.
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "call_log.hpp"
#include "platform/os/process.hpp"

namespace velundar::testing {

class FakeProcesses final : public platform::os::ProcessRunner {
 public:
  struct Run {
    std::string program;
    std::vector<std::string> args;
  };

  std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
  // What every run gives: the output of a child, or the text of a start failure.
  std::expected<platform::os::ProcessOutput, std::string> result = platform::os::ProcessOutput{};
  // Called during the run, e.g. to look at files the child would read.
  std::function<void(const Run&)> during;

  std::vector<Run> runs() const {
    std::lock_guard lock(mu_);
    return runs_;
  }

  std::expected<platform::os::ProcessOutput, std::string> run(
      const std::string& program, const std::vector<std::string>& args) override {
    log->add("run " + program);
    Run r{program, args};
    if (during) during(r);
    std::lock_guard lock(mu_);
    runs_.push_back(std::move(r));
    return result;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Run> runs_;
};

}  // namespace velundar::testing
