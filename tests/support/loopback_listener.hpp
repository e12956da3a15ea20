#pragma once
// A loopback TCP listener for tests: accepts connections on a free port and records every byte
// each one delivers, up to the peer's FIN or a reset.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velundar::testing {

struct Received {
  std::string bytes;
  bool reset = false;  // the connection ended with ECONNRESET instead of a FIN
};

struct ListenerOptions {
  std::string address = "127.0.0.1";        // or "::1"
  std::uint16_t port = 0;                   // 0: a free one
  std::string reply;                        // sent to the client right after accept, before reading
  std::chrono::milliseconds read_delay{0};  // pause after the reply before reading
  int backlog = 16;
  bool accept = true;          // false: never accept, so the backlog fills up
  bool reset_on_data = false;  // abort each connection with a reset once its first byte came
  // A slow, chatty printer: one status byte this often while the connection lasts, reads of at
  // most `read_chunk` bytes with `read_pause` after each, and no reading at all once
  // `read_limit` bytes have come (the connection stays open, still chatting).
  std::chrono::milliseconds chatter{0};
  std::size_t read_chunk = 65536;
  std::chrono::milliseconds read_pause{0};
  std::size_t read_limit = SIZE_MAX;
  // Abort the connection with a reset this long after `read_limit` was reached.
  std::optional<std::chrono::milliseconds> reset_after_limit;
  int receive_buffer = 0;  // SO_RCVBUF of the accepted sockets; 0: the system's
};

class LoopbackListener {
 public:
  explicit LoopbackListener(ListenerOptions options = {}) : options_(std::move(options)) {
    const bool v6 = options_.address.find(':') != std::string::npos;
    fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket");
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (options_.receive_buffer > 0)
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &options_.receive_buffer,
                   sizeof options_.receive_buffer);
    sockaddr_storage ss{};
    socklen_t len;
    if (v6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
      a->sin6_family = AF_INET6;
      a->sin6_port = htons(options_.port);
      ::inet_pton(AF_INET6, options_.address.c_str(), &a->sin6_addr);
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&ss);
      a->sin_family = AF_INET;
      a->sin_port = htons(options_.port);
      ::inet_pton(AF_INET, options_.address.c_str(), &a->sin_addr);
      len = sizeof *a;
    }
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&ss), len) != 0 ||
        ::listen(fd_, options_.backlog) != 0) {
      ::close(fd_);
      throw std::runtime_error(std::string("bind/listen: ") + std::strerror(errno));
    }
    len = sizeof ss;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len);
    port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    if (options_.accept) thread_ = std::thread([this] { serve(); });
  }

  ~LoopbackListener() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }

  std::uint16_t port() const { return port_; }

  // Waits until `count` connections have ended and returns what each delivered.
  std::vector<Received> wait_for(std::size_t count,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    done_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
    return received_;
  }

  std::size_t accepted() const { return accepted_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      ++accepted_;
      if (options_.reset_on_data) {
        char first;
        ::recv(c, &first, 1, 0);
        linger abort{1, 0};
        ::setsockopt(c, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(c);
        continue;
      }
      Received r = record(c);
      ::close(c);
      std::lock_guard lock(mutex_);
      received_.push_back(std::move(r));
      done_.notify_all();
    }
  }

  Received record(int c) {
    Received r;
    std::string_view reply = options_.reply;
    while (!reply.empty()) {
      const ssize_t n = ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      reply.remove_prefix(static_cast<size_t>(n));
    }
    if (options_.read_delay.count() > 0) std::this_thread::sleep_for(options_.read_delay);
    using Clock = std::chrono::steady_clock;
    auto next_chatter = Clock::now() + options_.chatter;
    std::optional<Clock::time_point> reset_at;
    std::vector<char> buf(std::min<std::size_t>(options_.read_chunk, 65536));
    while (!stop_) {
      if (options_.chatter.count() > 0 && Clock::now() >= next_chatter) {
        next_chatter += options_.chatter;
        if (::send(c, "\x12", 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN &&
            errno != EWOULDBLOCK) {
          r.reset = errno == ECONNRESET || errno == EPIPE;
          break;
        }
      }
      const bool reading = r.bytes.size() < options_.read_limit;
      if (!reading && options_.reset_after_limit && !reset_at)
        reset_at = Clock::now() + *options_.reset_after_limit;
      if (reset_at && Clock::now() >= *reset_at) {
        linger abort{1, 0};
        ::setsockopt(c, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        break;  // the caller's close sends the reset
      }
      pollfd p{c, static_cast<short>(reading ? POLLIN : 0), 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      if (!reading) {
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(c, SOL_SOCKET, SO_ERROR, &err, &len);
        r.reset = err == ECONNRESET;
        break;
      }
      const ssize_t n = ::recv(c, buf.data(), buf.size(), 0);
      if (n > 0) {
        r.bytes.append(buf.data(), static_cast<size_t>(n));
        if (options_.read_pause.count() > 0) std::this_thread::sleep_for(options_.read_pause);
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        r.reset = errno == ECONNRESET;
        break;
      }
    }
    return r;
  }

  ListenerOptions options_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> accepted_{0};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<Received> received_;
};

// A listener that never accepts and whose backlog is already full: the kernel drops further
// SYNs, so a connect to it never completes. Throws when the backlog does not fill.
class SilentListener {
 public:
  SilentListener() : listener_(options()) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(listener_.port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < 8; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      fillers_.push_back(fd);
      ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 300) == 0) return;  // this one hangs: the backlog is full
    }
    throw std::runtime_error("the backlog never filled");
  }
  ~SilentListener() {
    for (int fd : fillers_) ::close(fd);
  }
  std::uint16_t port() const { return listener_.port(); }

 private:
  static ListenerOptions options() {
    ListenerOptions o;
    o.backlog = 0;
    o.accept = false;
    return o;
  }
  LoopbackListener listener_;
  std::vector<int> fillers_;
};

// Exactly one connection came, ended in order (no reset), and carried exactly these bytes.
inline ::testing::AssertionResult delivered_whole(LoopbackListener& listener,
                                                  const std::string& data) {
  const auto got = listener.wait_for(1);
  if (got.size() != 1)
    return ::testing::AssertionFailure() << got.size() << " connections instead of one";
  if (got[0].reset) return ::testing::AssertionFailure() << "the connection was reset";
  if (got[0].bytes != data)
    return ::testing::AssertionFailure()
           << data.size() << " sent, " << got[0].bytes.size() << " received";
  return ::testing::AssertionSuccess();
}

// Bytes 0..255 repeated, so a lost or reordered stretch shows.
inline std::string pattern_bytes(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return out;
}

}  // namespace velundar::testing
