#pragma once
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::os {

// A resolved socket address, kept opaque above the backend.
struct SocketAddress {
  std::vector<unsigned char> bytes;  // the system's socket address structure
  std::string text;                  // for messages and tests, e.g. "127.0.0.1:9100"
};

class TcpConnection {
 public:
  virtual ~TcpConnection() = default;
  virtual std::expected<void, std::string> set_send_timeout(std::chrono::milliseconds timeout) = 0;
  // Repeats sends until every byte is accepted; the error is the system's description.
  virtual std::expected<void, std::string> send_all(std::string_view bytes) = 0;
  // Shuts the sending side and waits, at most 15 seconds, until the peer has acknowledged the
  // tail of what was sent and then closed its side or stayed silent for half a second,
  // discarding whatever the peer sends meanwhile; then closes. The error
  // says how much was not delivered by then, or how the connection broke. After a failed send
  // it closes at once.
  virtual std::expected<void, std::string> close() = 0;
};

// The TCP client seam; tests hand commands a fake.
class Tcp {
 public:
  virtual ~Tcp() = default;
  // "host:port" text (split_host_port): numeric addresses directly, names through the system's
  // resolver.
  virtual std::expected<std::vector<SocketAddress>, std::string> resolve(
      const std::string& host_port) = 0;
  // "ip:port" text in the strict forms of parse_numeric_address, without name resolution;
  // nothing when it does not parse.
  virtual std::optional<SocketAddress> parse_address(const std::string& host_port) = 0;
  virtual std::expected<std::unique_ptr<TcpConnection>, std::string> connect(
      const SocketAddress& address, std::chrono::milliseconds timeout) = 0;
};

Tcp& system_tcp();

}  // namespace platform::os
