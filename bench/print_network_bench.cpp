// print_network of 10 MiB over loopback beside a plain socket doing the same exchange. Each
// iteration ends when the receiving side has every byte and the connection's end.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/os/tcp.hpp"
#include "print_network.hpp"

namespace {

// Exactly 10,485,760 bytes; check compares each finished connection's count with this.
constexpr std::size_t kBytes = 10 * 1024 * 1024;

// Accepts connections one after another, reads each to its end and counts what came.
class Sink {
 public:
  // Binding loopback with port 0 lets the kernel choose a free port, which getsockname reads back;
  // the serving thread starts last, once fd_ and port_ are set.
  Sink() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 8);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // Setting stop_ before join lets serve leave within one 20 ms poll; the listening socket is
  // closed only after the thread no longer uses it.
  ~Sink() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }
  // Bytes of the next connection that ends.
  std::size_t next() {
    // Blocks until serve publishes a finished connection, then clears ready_ so the next call
    // waits for the one after.
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return ready_; });
    ready_ = false;
    return last_;
  }

 private:
  void serve() {
    // Received bytes are thrown away; only their count matters.
    static char buf[1 << 16];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // A 20 ms poll instead of a blocking accept lets the loop notice stop_.
      if (::poll(&p, 1, 20) <= 0) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      std::size_t total = 0;
      // recv returns 0 only when the sender closes, so a connection is counted after its end,
      // which is why each iteration includes the close.
      for (ssize_t n; (n = ::recv(c, buf, sizeof buf, 0)) > 0;) total += static_cast<size_t>(n);
      ::close(c);
      // The lock covers last_ and ready_, which next reads from the benchmark thread.
      std::lock_guard lock(mu_);
      last_ = total;
      ready_ = true;
      cv_.notify_all();
    }
  }
  int fd_;
  std::uint16_t port_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool ready_ = false;
  std::size_t last_ = 0;
};

void plain_send(std::uint16_t port, const std::string& data, bool pause) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  for (std::size_t off = 0; off < data.size();) {
    // MSG_NOSIGNAL turns a peer reset into an error return instead of SIGPIPE; send may write only
    // part, so off advances by what was written.
    const ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  // The pause before closing matches print_network's, so both sides of the comparison wait the
  // same.
  if (pause) std::this_thread::sleep_for(velundar::printer_close_pause);
  ::close(fd);
}

void check(benchmark::State& state, std::size_t got) {
  // A short count marks the run as errored instead of reporting a rate for a partial transfer.
  if (got != kBytes) state.SkipWithError("bytes lost");
}

// The whole command, its 150 ms pause included, against a socket that pauses the same.
void BM_PrintNetwork(benchmark::State& state) {
  // The sink and the data are built before the timing loop, so only the exchange is timed.
  Sink sink;
  const std::string data(kBytes, 'x');
  for (auto _ : state) {
    auto r = velundar::print_network("127.0.0.1", sink.port(), data, platform::os::system_tcp(),
                                     platform::os::system_clock());
    if (!r) state.SkipWithError(r.error().c_str());
    // Waiting on the sink puts the receiver's reading of every byte inside the iteration.
    check(state, sink.next());
  }
  // Five iterations, for example, report 52,428,800 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void BM_PlainSocketWithPause(benchmark::State& state) {
  Sink sink;
  const std::string data(kBytes, 'x');
  for (auto _ : state) {
    plain_send(sink.port(), data, true);
    check(state, sink.next());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

// The transfer alone: the TCP backend's connect, send and close against bare calls.
void BM_TcpBackendTransfer(benchmark::State& state) {
  Sink sink;
  const std::string data(kBytes, 'x');
  auto& tcp = platform::os::system_tcp();
  const auto address = tcp.parse_address("127.0.0.1:" + std::to_string(sink.port()));
  for (auto _ : state) {
    auto c = tcp.connect(*address, std::chrono::seconds(4));
    if (!c) state.SkipWithError(c.error().c_str());
    (void)velundar::set_printer_send_timeout(**c);
    if (!(*c)->send_all(data)) state.SkipWithError("send failed");
    if (!(*c)->close()) state.SkipWithError("close failed");
    check(state, sink.next());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void BM_PlainSocketTransfer(benchmark::State& state) {
  Sink sink;
  const std::string data(kBytes, 'x');
  for (auto _ : state) {
    plain_send(sink.port(), data, false);
    check(state, sink.next());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

}  // namespace

// Real time is measured because iterations spend their time waiting on the sink thread and in
// sleeps, which CPU time would miss.
BENCHMARK(BM_PrintNetwork)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainSocketWithPause)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TcpBackendTransfer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainSocketTransfer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
