/*
 * Plays the client's TCP service without sockets: resolve returns whatever resolved holds, and
 * connect logs the attempt, stamps its start and end on a shared counter, then waits, throws or
 * refuses according to the host's entries in slow, throwing and accepting. A successful connect
 * hands back a connection whose timeout, send and close calls are logged and fail with the
 * matching error text when one is set. Tests read connects() for order and overlap, and closed()
 * for how many closes happened.
 */
#pragma once
// A TCP client that never touches the network: it answers as told and records every call.
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "call_log.hpp"
#include "platform/os/address.hpp"
#include "platform/os/tcp.hpp"

namespace velundar::testing {

class FakeTcp final : public platform::os::Tcp {
 public:
  std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
  std::expected<std::vector<platform::os::SocketAddress>, std::string> resolved =
      std::unexpected(std::string("no resolver in this test"));
  // Unset lets every host connect; an empty set refuses every host.
  std::optional<std::set<std::string>> accepting;         // hosts that accept; nothing: all
  std::set<std::string> throwing;                         // connects that throw
  std::map<std::string, std::chrono::milliseconds> slow;  // time a connect takes
  std::optional<std::string> send_error, timeout_error, close_error;

  // One connect: the address text, the time-out asked for, and when it began and ended on a
  // counter shared by all connects, so overlapping attempts show.
  struct Connect {
    std::string address;
    std::chrono::milliseconds timeout;
    int began = 0, ended = 0;
  };
  std::vector<Connect> connects() const {
    std::lock_guard lock(mu_);
    return connects_;
  }
  int closed() const { return closed_; }

  std::expected<std::vector<platform::os::SocketAddress>, std::string> resolve(
      const std::string& host_port) override {
    log->add("resolve " + host_port);
    return resolved;
  }

  // The strict rule of the real client, without a socket address behind it.
  std::optional<platform::os::SocketAddress> parse_address(const std::string& host_port) override {
    if (!platform::os::parse_numeric_address(host_port)) return std::nullopt;
    return platform::os::SocketAddress{{}, host_port};
  }

  std::expected<std::unique_ptr<platform::os::TcpConnection>, std::string> connect(
      const platform::os::SocketAddress& address, std::chrono::milliseconds timeout) override {
    log->add("connect " + address.text + " " + std::to_string(timeout.count()));
    const std::string host = address.text.substr(0, address.text.rfind(':'));
    std::size_t index;
    {
      std::lock_guard lock(mu_);
      index = connects_.size();
      // began and ended come from one counter under the mutex: A began 1, B began 2, A ended 3
      // shows that B started while A was still connecting.
      connects_.push_back({address.text, timeout, ++clock_, 0});
    }
    struct End {
      FakeTcp* self;
      std::size_t index;
      // Runs on every way out of connect, the thrown exception included, so ended is stamped even
      // when the connect throws.
      ~End() {
        std::lock_guard lock(self->mu_);
        self->connects_[index].ended = ++self->clock_;
      }
    } end{this, index};
    // The sleep comes before the throw and refusal checks, so a slow host can also be made to
    // throw or refuse.
    if (auto it = slow.find(host); it != slow.end()) std::this_thread::sleep_for(it->second);
    if (throwing.contains(host)) throw std::runtime_error("connect broke");
    if (accepting && !accepting->contains(host))
      return std::unexpected(std::string("Connection refused"));
    return std::make_unique<Connection>(*this);
  }

 private:
  struct Connection final : platform::os::TcpConnection {
    explicit Connection(FakeTcp& t) : tcp(t) {}
    std::expected<void, std::string> set_send_timeout(std::chrono::milliseconds t) override {
      tcp.log->add("timeout " + std::to_string(t.count()));
      if (tcp.timeout_error) return std::unexpected(*tcp.timeout_error);
      return {};
    }
    std::expected<void, std::string> send_all(std::string_view bytes) override {
      tcp.log->add("send " + std::string(bytes));
      if (tcp.send_error) return std::unexpected(*tcp.send_error);
      return {};
    }
    std::expected<void, std::string> close() override {
      tcp.log->add("close");
      // Counted before the error check, so a close that fails still counts.
      ++tcp.closed_;
      if (tcp.close_error) return std::unexpected(*tcp.close_error);
      return {};
    }
    FakeTcp& tcp;
  };

  mutable std::mutex mu_;
  std::vector<Connect> connects_;
  int clock_ = 0;
  std::atomic<int> closed_{0};
};

}  // namespace velundar::testing
