/*
 * Tests the LAN scan with fake TCP and process runners: reading three-part prefixes from an
 * address list, probing one host, scanning the 254 hosts of a prefix, and the whole scan, which
 * asks PowerShell for IPv4 addresses and then scans each prefix in turn. The fake logs each
 * connect with its start and end times. That lets tests check which hosts were probed, that
 * results come in host order whatever the finishing order, and that passes never overlap.
 */
#include "lan_scan.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>

#include "fakes.hpp"
#include "test_client.hpp"

namespace velundar {
namespace {

using namespace std::chrono_literals;
using testing::Fakes;
using testing::FakeTcp;

constexpr const char* kAddressListScript =
    "(Get-NetIPAddress -AddressFamily IPv4 -ErrorAction SilentlyContinue).IPAddress";

std::string devices_json(const std::vector<LanDevice>& devices) {
  boost::json::array a;
  for (const auto& d : devices) a.push_back(to_json(d));
  return boost::json::serialize(a);
}

std::string prefix_of(const std::string& address) {
  const std::string host = address.substr(0, address.rfind(':'));
  return host.substr(0, host.rfind('.'));
}

// Two connect attempts of different prefixes that were under way at the same time.
bool passes_overlapped(const std::vector<FakeTcp::Connect>& connects) {
  // Two connects overlap when each began before the other ended; pairs with the same prefix are
  // skipped, so only overlap across passes counts.
  for (const auto& a : connects)
    for (const auto& b : connects)
      if (prefix_of(a.address) != prefix_of(b.address) && a.began < b.ended && b.began < a.ended)
        return true;
  return false;
}

// Sets what the fake runner answers to the address-list command.
void address_list(Fakes& f, std::string out, int exit_code = 0, std::string err = {}) {
  platform::os::ProcessOutput run;
  run.exit_code = exit_code;
  run.out = std::move(out);
  run.err = std::move(err);
  f.processes->result = std::move(run);
}

TEST(LanPrefixes, UsableAddressesGiveFirstThreePartsOnceInOrder) {
  const std::string list =
      " 192.0.2.10 \r\n127.0.0.1\n169.254.7.8\n\n198.51.100.7\r\n192.0.2.99\n"
      "1270.0.0.1\n169.2540.1.1\n10.1.2\n1.2.3.4.5\nabc.def.ghi.1\n  127.1.1.1\n\t\n";
  // Whitespace and blank lines are dropped, 127.x and 169.254.x are left out, repeats are kept
  // once at their first place, and lines without four dot parts are skipped; the parts are not
  // checked as numbers, so 1270.0.0.1 still counts.
  EXPECT_EQ(lan_prefixes(list), (std::vector<std::string>{"192.0.2", "198.51.100", "1270.0.0",
                                                          "169.2540.1", "abc.def.ghi"}));
  EXPECT_TRUE(lan_prefixes("127.0.0.1\r\n169.254.1.2\n").empty());
}

TEST(ProbeLanHost, ConnectsOnceWithTheProbeTimeOutAndClosesAtOnce) {
  FakeTcp tcp;
  tcp.accepting = std::set<std::string>{"192.0.2.5"};
  EXPECT_EQ(probe_lan_host("192.0.2.5", 9100, tcp), "192.0.2.5");
  EXPECT_EQ(probe_lan_host("192.0.2.6", 9100, tcp), std::nullopt);
  EXPECT_EQ(probe_lan_host("abc.def.ghi.5", 9100, tcp), std::nullopt);  // not an address
  // Only the accepting host is closed; 600 in each entry is the probe's time-out, and the
  // non-address makes no connect at all.
  EXPECT_EQ(tcp.log->entries(), (std::vector<std::string>{"connect 192.0.2.5:9100 600", "close",
                                                          "connect 192.0.2.6:9100 600"}));
}

TEST(ScanLanPrefix, ProbesHostsOneTo254AndReportsInHostOrder) {
  FakeTcp tcp;
  tcp.accepting = std::set<std::string>{"192.0.2.3", "192.0.2.200", "192.0.2.254", "192.0.2.9"};
  tcp.throwing = {"192.0.2.9"};
  tcp.slow = {{"192.0.2.3", 150ms}};  // finishes last, reported first
  const auto devices = scan_lan_prefix("192.0.2", 515, tcp);
  EXPECT_EQ(devices_json(devices), R"([{"ip":"192.0.2.3","port":515,"hostname":null},)"
                                   R"({"ip":"192.0.2.200","port":515,"hostname":null},)"
                                   R"({"ip":"192.0.2.254","port":515,"hostname":null}])");
  std::set<std::string> probed;
  for (const auto& c : tcp.connects()) probed.insert(c.address);
  std::set<std::string> want;
  for (int h = 1; h <= 254; ++h) want.insert("192.0.2." + std::to_string(h) + ":515");
  EXPECT_EQ(probed, want);
  EXPECT_EQ(tcp.connects().size(), 254u);
  EXPECT_THAT(tcp.log->entries(),
              ::testing::Not(::testing::Contains(::testing::StartsWith("send"))))
      << "a probe sends nothing";
}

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
    // Caps the child's address space at its current size plus 48 MiB, leaving room for a few
    // thread stacks only; the current size is the first field of statm, counted in pages.
    const rlim_t room = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (48u << 20);
    const rlimit limit{room, room};
    // Exit 2 fails the parent's exit check.
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(2);
    const auto devices = scan_lan_prefix("192.0.2", 9100, tcp);
    const auto connects = tcp.connects();
    // The report holds the connect count, one probed host per line, a "--" line, and then the
    // reported IPs in result order.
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
  // Reads until the child exits and the pipe's write end closes.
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
  // Sorts by the last dot part as a number, so .9 comes before .10, as the scan reports them.
  std::ranges::sort(want, {},
                    [](const std::string& ip) { return std::stoi(ip.substr(ip.rfind('.') + 1)); });
  EXPECT_EQ(reported, want);
#endif
}

TEST(ScanLan, LoopbackAndLinkLocalOnlyAnswerEmptyWithoutAnyProbe) {
  Fakes f;
  address_list(f, "127.0.0.1\r\n  169.254.10.20 \n\n");
  // Loopback and link-local addresses alone give no prefix, so the scan makes one PowerShell run
  // and returns an empty array.
  EXPECT_EQ(scan_lan(9100, *f.tcp, *f.processes), platform::shell::Result(boost::json::array{}));
  EXPECT_TRUE(f.tcp->connects().empty());
  const auto runs = f.processes->runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].program, "powershell.exe");
  EXPECT_EQ(runs[0].args.back(), kAddressListScript);
}

TEST(ScanLan, OnePassPerPrefixInTheOrderOfTheAddressList) {
  Fakes f;
  // Prefixes in first-seen order are 198.51.100 and then 192.0.2; the second 198.51.100 address,
  // loopback and the IPv6 line add none.
  address_list(f, "198.51.100.7\r\n192.0.2.10\n198.51.100.8\n127.0.0.1\nfe80::1\n");
  f.tcp->accepting = std::set<std::string>{"192.0.2.1", "198.51.100.7", "198.51.100.250"};
  f.tcp->slow = {{"198.51.100.250", 100ms}};  // keeps the first pass open a while
  auto got = scan_lan(9100, *f.tcp, *f.processes);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(boost::json::serialize(*got), R"([{"ip":"198.51.100.7","port":9100,"hostname":null},)"
                                          R"({"ip":"198.51.100.250","port":9100,"hostname":null},)"
                                          R"({"ip":"192.0.2.1","port":9100,"hostname":null}])");
  const auto connects = f.tcp->connects();
  ASSERT_EQ(connects.size(), 2u * 254u);
  // All 254 connects of the first prefix come before any of the second, and the passes never
  // overlap, even with a slow host holding the first one open.
  for (size_t i = 0; i < connects.size(); ++i)
    EXPECT_TRUE(connects[i].address.starts_with(i < 254 ? "198.51.100." : "192.0.2.")) << i;
  EXPECT_FALSE(passes_overlapped(connects));
}

TEST(ScanLan, PowerShellFailureRejectsWithoutProbes) {
  Fakes f;
  address_list(f, "192.0.2.10\n", 1, "Get-NetIPAddress : hata\r\n");
  // A non-zero exit rejects with stderr, minus its trailing line break, and no host is probed.
  EXPECT_EQ(scan_lan(9100, *f.tcp, *f.processes), std::unexpected("Get-NetIPAddress : hata"));
  EXPECT_TRUE(f.tcp->connects().empty());
}

TEST(ScanLan, ThroughTheHandler) {
  Fakes f;
  address_list(f, "127.0.0.1\n169.254.1.1\n");
  testing::TestClient client(f.services());
  EXPECT_EQ(client.answer("scan_lan", {{"port", 65535}}),
            platform::shell::Result(boost::json::array{}));
  // 70000 is past the port range and is rejected before any run; the single run counted below
  // comes from the 65535 call.
  auto bad = client.answer("scan_lan", {{"port", 70000}});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("invalid args `port` for command `scan_lan`")) << bad.error();
  EXPECT_EQ(f.processes->runs().size(), 1u);
}

}  // namespace
}  // namespace velundar
