#include "lan_scan.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <ranges>
#include <set>
#include <thread>

#include "loopback_listener.hpp"
#include "powershell_stand_in.hpp"
#include "test_netns.hpp"

namespace velundar {
namespace {

using namespace std::chrono_literals;
using testing::PowerShellStandIn;

// Never touches the network: answers as told, records every probe and checks that probes of
// two prefixes never run at the same time.
class FakeTcp final : public platform::os::Tcp {
 public:
  std::set<std::string> answering;                        // host addresses that accept
  std::set<std::string> throwing;                         // probes that end abnormally
  std::map<std::string, std::chrono::milliseconds> slow;  // time taken before answering

  struct Probe {
    std::string address;
    std::chrono::milliseconds timeout;
  };
  std::vector<Probe> probes() const {
    std::lock_guard lock(mu_);
    return probes_;
  }
  bool passes_overlapped() const { return overlapped_; }
  int closed() const { return closed_; }

  std::expected<std::vector<platform::os::SocketAddress>, std::string> resolve(
      const std::string&) override {
    return std::unexpected(std::string("no resolution in a LAN scan"));
  }

  std::optional<platform::os::SocketAddress> parse_address(const std::string& text) override {
    const auto colon = text.rfind(':');
    int parts = 0;
    for (auto part : std::string_view(text).substr(0, colon) | std::views::split('.')) {
      std::string p(part.begin(), part.end());
      if (p.empty() || p.size() > 3 || p.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(p) > 255)
        return std::nullopt;
      ++parts;
    }
    if (colon == std::string::npos || parts != 4) return std::nullopt;
    return platform::os::SocketAddress{{}, text};
  }

  std::expected<std::unique_ptr<platform::os::TcpConnection>, std::string> connect(
      const platform::os::SocketAddress& address, std::chrono::milliseconds timeout) override {
    const std::string host = address.text.substr(0, address.text.rfind(':'));
    const std::string prefix = host.substr(0, host.rfind('.'));
    {
      std::lock_guard lock(mu_);
      probes_.push_back({address.text, timeout});
      if (in_flight_ > 0 && prefix != prefix_) overlapped_ = true;
      prefix_ = prefix;
      ++in_flight_;
    }
    struct Leave {
      FakeTcp* self;
      ~Leave() {
        std::lock_guard lock(self->mu_);
        --self->in_flight_;
      }
    } leave{this};
    if (auto it = slow.find(host); it != slow.end()) std::this_thread::sleep_for(it->second);
    if (throwing.contains(host)) throw std::runtime_error("probe broke");
    if (!answering.contains(host)) return std::unexpected(std::string("Connection refused"));
    return std::make_unique<Connection>(this);
  }

 private:
  struct Connection final : platform::os::TcpConnection {
    explicit Connection(FakeTcp* t) : tcp(t) {}
    std::expected<void, std::string> set_send_timeout(std::chrono::milliseconds) override {
      return {};
    }
    std::expected<void, std::string> send_all(std::string_view) override {
      ADD_FAILURE() << "a probe sends nothing";
      return {};
    }
    std::expected<void, std::string> close() override {
      ++tcp->closed_;
      return {};
    }
    FakeTcp* tcp;
  };

  mutable std::mutex mu_;
  std::vector<Probe> probes_;
  std::string prefix_;
  int in_flight_ = 0;
  bool overlapped_ = false;
  std::atomic<int> closed_{0};
};

std::string devices_json(const std::vector<LanDevice>& devices) {
  boost::json::array a;
  for (const auto& d : devices) a.push_back(to_json(d));
  return boost::json::serialize(a);
}

TEST(LanPrefixes, UsableAddressesGiveFirstThreePartsOnceInOrder) {
  const std::string list =
      " 192.0.2.10 \r\n127.0.0.1\n169.254.7.8\n\n198.51.100.7\r\n192.0.2.99\n"
      "1270.0.0.1\n169.2540.1.1\n10.1.2\n1.2.3.4.5\nabc.def.ghi.1\n  127.1.1.1\n\t\n";
  EXPECT_EQ(lan_prefixes(list), (std::vector<std::string>{"192.0.2", "198.51.100", "1270.0.0",
                                                          "169.2540.1", "abc.def.ghi"}));
  EXPECT_TRUE(lan_prefixes("127.0.0.1\r\n169.254.1.2\n").empty());
}

TEST(ProbeLanHost, ConnectsOnceWithTheProbeTimeOutAndClosesAtOnce) {
  FakeTcp tcp;
  tcp.answering = {"192.0.2.5"};
  EXPECT_EQ(probe_lan_host("192.0.2.5", 9100, tcp), "192.0.2.5");
  EXPECT_EQ(probe_lan_host("192.0.2.6", 9100, tcp), std::nullopt);
  EXPECT_EQ(probe_lan_host("abc.def.ghi.5", 9100, tcp), std::nullopt);  // not an address
  const auto probes = tcp.probes();
  ASSERT_EQ(probes.size(), 2u);
  EXPECT_EQ(probes[0].address, "192.0.2.5:9100");
  EXPECT_EQ(probes[0].timeout, 600ms);
  EXPECT_EQ(tcp.closed(), 1);
}

TEST(ScanLanPrefix, ProbesHostsOneTo254AndReportsInHostOrder) {
  FakeTcp tcp;
  tcp.answering = {"192.0.2.3", "192.0.2.200", "192.0.2.254", "192.0.2.9"};
  tcp.throwing = {"192.0.2.9"};
  tcp.slow = {{"192.0.2.3", 150ms}};  // finishes last, reported first
  const auto devices = scan_lan_prefix("192.0.2", 515, tcp);
  EXPECT_EQ(devices_json(devices), R"([{"ip":"192.0.2.3","port":515,"hostname":null},)"
                                   R"({"ip":"192.0.2.200","port":515,"hostname":null},)"
                                   R"({"ip":"192.0.2.254","port":515,"hostname":null}])");
  std::set<std::string> probed;
  for (const auto& p : tcp.probes()) probed.insert(p.address);
  std::set<std::string> want;
  for (int h = 1; h <= 254; ++h) want.insert("192.0.2." + std::to_string(h) + ":515");
  EXPECT_EQ(probed, want);
  EXPECT_EQ(tcp.probes().size(), 254u);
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
    FakeTcp tcp;
    for (int h = 1; h <= 254; ++h) tcp.answering.insert("192.0.2." + std::to_string(h));
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    const rlim_t room = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (48u << 20);
    const rlimit limit{room, room};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(2);
    const auto devices = scan_lan_prefix("192.0.2", 9100, tcp);
    std::string report = std::to_string(tcp.probes().size()) + "\n";
    for (const auto& p : tcp.probes()) report += p.address.substr(0, p.address.rfind(':')) + "\n";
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

TEST(ScanLan, LoopbackAndLinkLocalOnlyAnswerEmptyWithoutAnyProbe) {
  PowerShellStandIn ps;
  ps.standard_output("127.0.0.1\r\n  169.254.10.20 \n\n");
  FakeTcp tcp;
  EXPECT_EQ(scan_lan(9100, tcp), platform::shell::Result(boost::json::array{}));
  EXPECT_TRUE(tcp.probes().empty());
  EXPECT_EQ(PowerShellStandIn::args(ps.runs().at(0)).back(),
            "(Get-NetIPAddress -AddressFamily IPv4 -ErrorAction SilentlyContinue).IPAddress");
}

TEST(ScanLan, OnePassPerPrefixInTheOrderOfTheAddressList) {
  PowerShellStandIn ps;
  ps.standard_output("198.51.100.7\r\n192.0.2.10\n198.51.100.8\n127.0.0.1\nfe80::1\n");
  FakeTcp tcp;
  tcp.answering = {"192.0.2.1", "198.51.100.7", "198.51.100.250"};
  tcp.slow = {{"198.51.100.250", 100ms}};  // keeps the first pass open a while
  auto got = scan_lan(9100, tcp);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(boost::json::serialize(*got), R"([{"ip":"198.51.100.7","port":9100,"hostname":null},)"
                                          R"({"ip":"198.51.100.250","port":9100,"hostname":null},)"
                                          R"({"ip":"192.0.2.1","port":9100,"hostname":null}])");
  const auto probes = tcp.probes();
  ASSERT_EQ(probes.size(), 2u * 254u);
  for (size_t i = 0; i < probes.size(); ++i)
    EXPECT_TRUE(probes[i].address.starts_with(i < 254 ? "198.51.100." : "192.0.2.")) << i;
  EXPECT_FALSE(tcp.passes_overlapped());
}

TEST(ScanLan, PowerShellFailureRejectsWithoutProbes) {
  PowerShellStandIn ps;
  ps.exit_code(1);
  ps.standard_output("192.0.2.10\n");
  ps.standard_error("Get-NetIPAddress : hata\r\n");
  FakeTcp tcp;
  EXPECT_EQ(scan_lan(9100, tcp), std::unexpected("Get-NetIPAddress : hata"));
  EXPECT_TRUE(tcp.probes().empty());
}

TEST(ScanLan, ThroughTheHandler) {
  PowerShellStandIn ps;
  ps.standard_output("127.0.0.1\n169.254.1.1\n");
  EXPECT_EQ(testing::handler_answer("scan_lan", {{"port", 65535}}),
            platform::shell::Result(boost::json::array{}));
  auto bad = testing::handler_answer("scan_lan", {{"port", 70000}});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("invalid args `port` for command `scan_lan`")) << bad.error();
  EXPECT_EQ(ps.runs().size(), 1u);
}

// The real scan: listeners on three hosts of a namespace of the test's own, every other host
// unassigned, so those probes run into the time-out.
TEST(ScanLanNamespace, ReportsExactlyTheThreeListeningHosts) {
  testing::TestNetns ns("198.51.100.1/24",
                        {"198.51.100.5/24", "198.51.100.77/24", "198.51.100.254/24"});
  if (!ns.ready()) GTEST_SKIP() << "no network namespace could be made: " << ns.error();
  ASSERT_TRUE(ns.enter()) << ns.error();
  PowerShellStandIn ps;
  ps.standard_output("198.51.100.1\r\n127.0.0.1\n169.254.3.4\n");
  std::vector<std::unique_ptr<testing::LoopbackListener>> listeners;
  for (const char* host : {"198.51.100.254", "198.51.100.5", "198.51.100.77"}) {
    testing::ListenerOptions options;
    options.address = host;
    options.port = 9100;
    listeners.push_back(std::make_unique<testing::LoopbackListener>(options));
  }
  const auto started = std::chrono::steady_clock::now();
  auto got = scan_lan(9100, platform::os::system_tcp());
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
