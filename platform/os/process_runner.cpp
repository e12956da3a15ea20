/*
 * Wraps run_process behind the ProcessRunner interface; system_processes hands out one
 * function-local static instance, built on first call and shared by every caller.
 */
#include "platform/os/process.hpp"

namespace platform::os {
namespace {

class SystemProcesses final : public ProcessRunner {
 public:
  std::expected<ProcessOutput, std::string> run(const std::string& program,
                                                const std::vector<std::string>& args) override {
    return run_process(program, args);
  }
};

}  // namespace

ProcessRunner& system_processes() {
  static SystemProcesses runner;
  return runner;
}

}  // namespace platform::os
