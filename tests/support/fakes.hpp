#pragma once
// One fake of each system service, bound together as the client's services.
#include <memory>

#include "fake_clock.hpp"
#include "fake_processes.hpp"
#include "fake_spooler.hpp"
#include "fake_tcp.hpp"
#include "fake_temp_folder.hpp"
#include "services.hpp"

namespace velundar::testing {

struct Fakes {
  std::shared_ptr<FakeTcp> tcp = std::make_shared<FakeTcp>();
  std::shared_ptr<FakeSpooler> spooler = std::make_shared<FakeSpooler>();
  std::shared_ptr<FakeProcesses> processes = std::make_shared<FakeProcesses>();
  std::shared_ptr<FakeTempFolder> temp = std::make_shared<FakeTempFolder>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();

  // Every fake writes to the same log, so the order across services shows.
  Fakes() { spooler->log = processes->log = temp->log = clock->log = tcp->log; }
  std::vector<std::string> log() const { return tcp->log->entries(); }
  Services services() const {
    return {.tcp = tcp, .spooler = spooler, .processes = processes, .temp = temp, .clock = clock};
  }
};

}  // namespace velundar::testing
