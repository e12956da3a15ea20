// A scan whose probe threads cannot all start (POSIX: a child process with an address-space
// limit).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "fakes.hpp"
#include "lan_scan.hpp"

namespace velundar {
namespace {

using testing::FakeTcp;

TEST(ScanLanPrefix, ThreadsThatCannotStartLeaveTheirHostsUnreportedAndTheScanAnswers) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
#else
  // In a child whose address space has room for a few thread stacks only.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    FakeTcp tcp;  // every host accepts
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    const rlim_t room = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (48u << 20);
    const rlimit limit{room, room};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(2);
    const auto devices = scan_lan_prefix("192.0.2", 9100, tcp);
    const auto connects = tcp.connects();
    std::string report = std::to_string(connects.size()) + "\n";
    for (const auto& c : connects) report += c.address.substr(0, c.address.rfind(':')) + "\n";
    report += "--\n";
    for (const auto& d : devices) report += d.ip + "\n";
    (void)!::write(fds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) report.append(buf, n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the scan did not answer";

  std::istringstream in(report);
  size_t count = 0;
  in >> count;
  std::set<std::string> probed;
  std::vector<std::string> reported;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line) && line != "--") probed.insert(line);
  while (std::getline(in, line)) reported.push_back(line);
  EXPECT_GT(count, 0u);
  EXPECT_LT(count, 254u) << "the limit let every thread start; the case shows nothing";
  // Every probed host answered, so exactly those are reported, in host order.
  std::vector<std::string> want(probed.begin(), probed.end());
  std::ranges::sort(want, {},
                    [](const std::string& ip) { return std::stoi(ip.substr(ip.rfind('.') + 1)); });
  EXPECT_EQ(reported, want);
#endif
}

}  // namespace
}  // namespace velundar
