#pragma once
#include <memory>

#include "platform/os/clock.hpp"
#include "platform/os/process.hpp"
#include "platform/os/spooler.hpp"
#include "platform/os/tcp.hpp"
#include "platform/os/temp_dir.hpp"

namespace velundar {

// The system services the commands use, bound once when the application is built (managed
// state) and reached through the application. Tests hand in fakes.
struct Services {
  std::shared_ptr<platform::os::Tcp> tcp;
  std::shared_ptr<platform::os::Spooler> spooler;
  std::shared_ptr<platform::os::ProcessRunner> processes;
  std::shared_ptr<platform::os::TempFolder> temp;
  std::shared_ptr<platform::os::Clock> clock;
};

// The real backends of this system.
Services system_services();

}  // namespace velundar
