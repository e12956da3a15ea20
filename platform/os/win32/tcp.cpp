#include "platform/os/tcp.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "win_text.hpp"

namespace platform::os {
namespace {

std::string wsa_text(int err) { return win32::system_text(static_cast<DWORD>(err)); }

// Winsock wants one start per process before any other call.
bool winsock_ready() {
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

// "host:port" split at the last colon; a bracketed host loses its brackets.
struct HostPort {
  std::string host;
  std::string port;
};

std::optional<HostPort> split_host_port(const std::string& text) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  HostPort out{text.substr(0, colon), text.substr(colon + 1)};
  if (out.host.size() >= 2 && out.host.front() == '[' && out.host.back() == ']')
    out.host = out.host.substr(1, out.host.size() - 2);
  if (out.port.empty() || out.port.size() > 5) return std::nullopt;
  for (char c : out.port)
    if (c < '0' || c > '9') return std::nullopt;
  if (std::stoul(out.port) > 65535) return std::nullopt;
  return out;
}

SocketAddress to_socket_address(const sockaddr* sa, size_t len) {
  SocketAddress out;
  const auto* p = reinterpret_cast<const unsigned char*>(sa);
  out.bytes.assign(p, p + len);
  char host[NI_MAXHOST] = {};
  char serv[NI_MAXSERV] = {};
  if (::getnameinfo(sa, static_cast<socklen_t>(len), host, sizeof host, serv, sizeof serv,
                    NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
    out.text = sa->sa_family == AF_INET6 ? "[" + std::string(host) + "]:" + serv
                                         : std::string(host) + ":" + serv;
  }
  return out;
}

timeval to_timeval(std::chrono::milliseconds ms) {
  return timeval{static_cast<long>(ms.count() / 1000), static_cast<long>(ms.count() % 1000 * 1000)};
}

bool set_blocking(SOCKET s, bool blocking) {
  u_long non_blocking = blocking ? 0 : 1;
  return ::ioctlsocket(s, FIONBIO, &non_blocking) == 0;
}

constexpr size_t kSendChunk = 1 << 20;

class WinsockConnection final : public TcpConnection {
 public:
  explicit WinsockConnection(SOCKET s) : s_(s) {}
  ~WinsockConnection() override { close(); }

  // A 32-bit count of milliseconds, as Winsock reads SO_SNDTIMEO. Wine lets a blocking send to a
  // stalled peer wait past it, so the socket stays non-blocking and each wait for room to send
  // is bounded by the same time here.
  std::expected<void, std::string> set_send_timeout(std::chrono::milliseconds timeout) override {
    const DWORD ms = static_cast<DWORD>(timeout.count());
    if (::setsockopt(s_, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms) !=
        0)
      return std::unexpected(wsa_text(WSAGetLastError()));
    send_timeout_ = timeout;
    return {};
  }

  std::expected<void, std::string> send_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      const int n =
          ::send(s_, bytes.data(), static_cast<int>(std::min(bytes.size(), kSendChunk)), 0);
      if (n != SOCKET_ERROR) {
        bytes.remove_prefix(static_cast<size_t>(n));
        continue;
      }
      int err = WSAGetLastError();
      if (err == WSAEWOULDBLOCK) {
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(s_, &writable);
        timeval tv = send_timeout_ ? to_timeval(*send_timeout_) : timeval{};
        const int rc = ::select(0, nullptr, &writable, nullptr, send_timeout_ ? &tv : nullptr);
        if (rc > 0) continue;
        err = rc == 0 ? WSAETIMEDOUT : WSAGetLastError();
      }
      failed_ = true;
      return std::unexpected(wsa_text(err));
    }
    return {};
  }

  // The tail must reach the printer: closing with unread bytes from the peer would reset the
  // connection and drop what is still unsent. So the write side is shut, the peer's bytes are
  // discarded unread, and a lingering close of the blocking socket waits until the rest is
  // acknowledged, up to the bound. After a failed send the socket goes at once.
  void close() override {
    if (s_ == INVALID_SOCKET) return;
    if (!failed_) {
      ::shutdown(s_, SD_SEND);
      discard_received();
      set_blocking(s_, true);  // a lingering close waits only on a blocking socket
      const linger wait{1, static_cast<u_short>(kDeliveryWait.count())};
      ::setsockopt(s_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&wait), sizeof wait);
    }
    ::closesocket(s_);
    s_ = INVALID_SOCKET;
  }

 private:
  static constexpr std::chrono::seconds kDeliveryWait{15};  // as long as one send may take

  void discard_received() {
    char sink[16384];
    while (::recv(s_, sink, sizeof sink, 0) > 0) {
    }
  }

  SOCKET s_;
  std::optional<std::chrono::milliseconds> send_timeout_;
  bool failed_ = false;
};

class WinsockTcp final : public Tcp {
 public:
  std::expected<std::vector<SocketAddress>, std::string> resolve(
      const std::string& host_port) override {
    if (!winsock_ready()) return std::unexpected(wsa_text(WSANOTINITIALISED));
    const auto hp = split_host_port(host_port);
    if (!hp) return std::unexpected(wsa_text(WSAHOST_NOT_FOUND));
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    ADDRINFOW* head = nullptr;
    // The wide call, so a host name reaches the resolver as the UTF-8 text said.
    const int rc = ::GetAddrInfoW(win32::widen(hp->host).c_str(), win32::widen(hp->port).c_str(),
                                  &hints, &head);
    if (rc != 0) return std::unexpected(wsa_text(rc));
    std::vector<SocketAddress> out;
    for (const ADDRINFOW* ai = head; ai; ai = ai->ai_next)
      out.push_back(to_socket_address(ai->ai_addr, ai->ai_addrlen));
    ::FreeAddrInfoW(head);
    return out;
  }

  // Strict forms only, "a.b.c.d:port" or "[v6]:port".
  std::optional<SocketAddress> parse_address(const std::string& host_port) override {
    if (!winsock_ready()) return std::nullopt;
    const auto hp = split_host_port(host_port);
    if (!hp) return std::nullopt;
    const auto port = htons(static_cast<u_short>(std::stoul(hp->port)));
    if (host_port.starts_with('[')) {
      sockaddr_in6 sa{};
      sa.sin6_family = AF_INET6;
      sa.sin6_port = port;
      if (::inet_pton(AF_INET6, hp->host.c_str(), &sa.sin6_addr) != 1) return std::nullopt;
      return to_socket_address(reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = port;
    if (::inet_pton(AF_INET, hp->host.c_str(), &sa.sin_addr) != 1) return std::nullopt;
    return to_socket_address(reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
  }

  std::expected<std::unique_ptr<TcpConnection>, std::string> connect(
      const SocketAddress& address, std::chrono::milliseconds timeout) override {
    if (!winsock_ready()) return std::unexpected(wsa_text(WSANOTINITIALISED));
    if (address.bytes.size() < sizeof(ADDRESS_FAMILY) ||
        address.bytes.size() > sizeof(sockaddr_storage))
      return std::unexpected(wsa_text(WSAEINVAL));
    sockaddr_storage ss{};
    std::memcpy(&ss, address.bytes.data(), address.bytes.size());
    const int len = static_cast<int>(address.bytes.size());

    const SOCKET s = ::WSASocketW(ss.ss_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                  WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return std::unexpected(wsa_text(WSAGetLastError()));
    auto fail = [s](int err) -> std::expected<std::unique_ptr<TcpConnection>, std::string> {
      ::closesocket(s);
      return std::unexpected(wsa_text(err));
    };
    if (!set_blocking(s, false)) return fail(WSAGetLastError());
    if (::connect(s, reinterpret_cast<const sockaddr*>(&ss), len) != 0) {
      if (WSAGetLastError() != WSAEWOULDBLOCK) return fail(WSAGetLastError());
      fd_set writable, failed;
      FD_ZERO(&writable);
      FD_ZERO(&failed);
      FD_SET(s, &writable);
      FD_SET(s, &failed);
      timeval tv = to_timeval(timeout);
      const int rc = ::select(0, nullptr, &writable, &failed, &tv);
      if (rc == 0) return fail(WSAETIMEDOUT);
      if (rc < 0) return fail(WSAGetLastError());
      int err = 0;
      int err_len = sizeof err;
      if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &err_len) != 0)
        return fail(WSAGetLastError());
      if (err != 0) return fail(err);
      if (!FD_ISSET(s, &writable)) return fail(WSAECONNREFUSED);
    }
    return std::make_unique<WinsockConnection>(s);
  }
};

}  // namespace

Tcp& system_tcp() {
  static WinsockTcp tcp;
  return tcp;
}

}  // namespace platform::os
