#pragma once
// A TCP listener on loopback for the Windows tests: accepts, optionally talks first and reads
// late, then reads every connection to its end.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "delivery.hpp"

namespace velundar::testing {

struct Received {
  std::string bytes;
  bool reset = false;  // the connection ended in an error, not an orderly close
};

struct ListenerOptions {
  std::string address = "127.0.0.1";
  std::string reply;                        // sent at once after accepting
  std::chrono::milliseconds read_delay{0};  // before the first read
  bool accept = true;                       // false: never accepts, the queue fills
  // A slow, chatty printer: one status byte this often while the connection lasts, reads of at
  // most `read_chunk` bytes with `read_pause` after each.
  std::chrono::milliseconds chatter{0};
  int read_chunk = 65536;
  std::chrono::milliseconds read_pause{0};
  int receive_buffer = 0;  // SO_RCVBUF of the accepted sockets; 0: the system's
};

class WinsockListener {
 public:
  explicit WinsockListener(ListenerOptions o = {}) : o_(std::move(o)) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    const bool v6 = o_.address.find(':') != std::string::npos;
    s_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_storage ss{};
    int len = 0;
    if (v6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
      a->sin6_family = AF_INET6;
      inet_pton(AF_INET6, o_.address.c_str(), &a->sin6_addr);
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&ss);
      a->sin_family = AF_INET;
      inet_pton(AF_INET, o_.address.c_str(), &a->sin_addr);
      len = sizeof *a;
    }
    if (o_.receive_buffer > 0)
      ::setsockopt(s_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&o_.receive_buffer),
                   sizeof o_.receive_buffer);
    ::bind(s_, reinterpret_cast<sockaddr*>(&ss), len);
    ::listen(s_, o_.accept ? SOMAXCONN : 0);
    ::getsockname(s_, reinterpret_cast<sockaddr*>(&ss), &len);
    port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    if (o_.accept) acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~WinsockListener() {
    ::closesocket(s_);  // ends accept()
    if (acceptor_.joinable()) acceptor_.join();
    for (auto& t : readers_) t.join();
    for (SOCKET c : queued_) ::closesocket(c);
  }

  std::uint16_t port() const { return port_; }

  // Fills the accept queue of a listener that never accepts, so the next handshake hangs.
  void fill_queue() {
    for (int i = 0; i < 64; ++i) {
      SOCKET c = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
      u_long nb = 1;
      ::ioctlsocket(c, FIONBIO, &nb);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(port_);
      inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
      ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
      queued_.push_back(c);
    }
  }

  // The connections that have ended, once `count` of them have or the time is up.
  std::vector<Received> wait_for(size_t count,
                                 std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, limit, [&] { return done_.size() >= count; });
    return done_;
  }

 private:
  void accept_loop() {
    for (;;) {
      SOCKET c = ::accept(s_, nullptr, nullptr);
      if (c == INVALID_SOCKET) return;
      std::lock_guard lock(mu_);
      readers_.emplace_back([this, c] { serve(c); });
    }
  }

  void serve(SOCKET c) {
    if (!o_.reply.empty()) ::send(c, o_.reply.data(), static_cast<int>(o_.reply.size()), 0);
    std::this_thread::sleep_for(o_.read_delay);
    Received r;
    char buf[65536];
    auto next_chatter = std::chrono::steady_clock::now() + o_.chatter;
    for (;;) {
      if (o_.chatter.count() > 0) {
        if (std::chrono::steady_clock::now() >= next_chatter) {
          next_chatter += o_.chatter;
          if (::send(c, "\x12", 1, 0) == SOCKET_ERROR) {
            r.reset = true;
            break;
          }
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(c, &readable);
        timeval tv{0, 1000};
        if (::select(0, &readable, nullptr, nullptr, &tv) <= 0) continue;
      }
      const int n = ::recv(c, buf, std::min<int>(sizeof buf, o_.read_chunk), 0);
      if (n > 0) {
        r.bytes.append(buf, static_cast<size_t>(n));
        std::this_thread::sleep_for(o_.read_pause);
        continue;
      }
      r.reset = n < 0;
      break;
    }
    ::closesocket(c);
    std::lock_guard lock(mu_);
    done_.push_back(std::move(r));
    cv_.notify_all();
  }

  ListenerOptions o_;
  SOCKET s_;
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> readers_;
  std::vector<SOCKET> queued_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Received> done_;
};

}  // namespace velundar::testing
