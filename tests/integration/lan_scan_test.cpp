#include "lan_scan.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "loopback_listener.hpp"
#include "powershell_stand_in.hpp"
#include "test_netns.hpp"

namespace velundar {
namespace {

using namespace std::chrono_literals;

// The real scan: listeners on three hosts of a namespace of the test's own, every other host
// unassigned, so those probes run into the time-out.
TEST(ScanLanNamespace, ReportsExactlyTheThreeListeningHosts) {
  testing::TestNetns ns("198.51.100.1/24",
                        {"198.51.100.5/24", "198.51.100.77/24", "198.51.100.254/24"});
  if (!ns.ready()) GTEST_SKIP() << "no network namespace could be made: " << ns.error();
  ASSERT_TRUE(ns.enter()) << ns.error();
  testing::PowerShellStandIn ps;
  ps.standard_output("198.51.100.1\r\n127.0.0.1\n169.254.3.4\n");
  std::vector<std::unique_ptr<testing::LoopbackListener>> listeners;
  for (const char* host : {"198.51.100.254", "198.51.100.5", "198.51.100.77"}) {
    testing::ListenerOptions options;
    options.address = host;
    options.port = 9100;
    listeners.push_back(std::make_unique<testing::LoopbackListener>(options));
  }
  const auto started = std::chrono::steady_clock::now();
  auto got = scan_lan(9100, platform::os::system_tcp(), platform::os::system_processes());
  const auto took = std::chrono::steady_clock::now() - started;
  listeners.clear();
  ns.leave();
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(boost::json::serialize(*got),
            R"([{"ip":"198.51.100.5","port":9100,"hostname":null},)"
            R"({"ip":"198.51.100.77","port":9100,"hostname":null},)"
            R"({"ip":"198.51.100.254","port":9100,"hostname":null}])");
  // The unassigned hosts were waited for, not skipped.
  EXPECT_GE(took, 550ms);
}

}  // namespace
}  // namespace velundar
