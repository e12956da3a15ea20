#pragma once
#include <expected>
#include <string>
#include <vector>

namespace platform::os {

struct ProcessOutput {
  int exit_code = 0;   // never 0 for a child that a signal ended
  std::string signal;  // the signal that ended the child ("SIGKILL"); empty when it exited
  std::string out;     // standard output, bytes as written
  std::string err;     // standard error, bytes as written
};

// Starts the program (found through the system's program search when the name has no folder)
// with the arguments as separate values, no shell and no console window, standard input empty,
// and the caller's environment and current folder. Reads standard output and standard error to
// their ends at the same time and waits for the child without a time-out. The error is the
// system's description of why it could not be started; a child ended by a signal is no error
// here, its output says so.
std::expected<ProcessOutput, std::string> run_process(const std::string& program,
                                                      const std::vector<std::string>& args);

// The child-process seam of the commands; tests hand them a fake. The system's runner is
// run_process.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  virtual std::expected<ProcessOutput, std::string> run(const std::string& program,
                                                        const std::vector<std::string>& args) = 0;
};

ProcessRunner& system_processes();

}  // namespace platform::os
