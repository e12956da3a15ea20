#include "platform/os/tcp.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstring>

#include "platform/os/address.hpp"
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
  ~WinsockConnection() override { (void)close(); }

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

  // The tail must reach the printer: closing with unread bytes from the peer, or a byte of its
  // arriving afterwards, would reset the connection and drop what it has not read yet. So the
  // write side is shut, the peer's bytes are discarded unread until it closes its side or falls
  // quiet, and a lingering close of the blocking socket then waits until the rest is
  // acknowledged, up to the bound. A reset seen meanwhile is the failure. Winsock has no count of
  // the unacknowledged bytes (Linux's SIOCOUTQ), so a tail still unacknowledged when the bound
  // passes cannot be told apart here. After a failed send the socket goes at once.
  std::expected<void, std::string> close() override {
    if (s_ == INVALID_SOCKET) return {};
    std::expected<void, std::string> result;
    if (!failed_) {
      ::shutdown(s_, SD_SEND);
      if (const int err = drain(Clock::now() + kDeliveryWait); err != 0)
        result = std::unexpected(wsa_text(err));
      set_blocking(s_, true);  // a lingering close waits only on a blocking socket
      const linger wait{1, static_cast<u_short>(kDeliveryWait.count())};
      ::setsockopt(s_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&wait), sizeof wait);
    }
    if (::closesocket(s_) != 0 && result) result = std::unexpected(wsa_text(WSAGetLastError()));
    s_ = INVALID_SOCKET;
    return result;
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kDeliveryWait{15};  // as long as one send may take
  // How long a peer that keeps its side open must stay silent before the socket goes.
  static constexpr std::chrono::milliseconds kQuiet{500};

  // Discards what the peer sends until it closes its side, stays silent for kQuiet or the
  // deadline passes; answers the connection's error, or 0.
  int drain(Clock::time_point deadline) {
    auto heard = Clock::now();
    for (;;) {
      char sink[16384];
      const int n = ::recv(s_, sink, sizeof sink, 0);
      if (n == 0) return 0;
      const auto now = Clock::now();
      if (n > 0) {
        heard = now;
        continue;
      }
      const int err = WSAGetLastError();
      if (err != WSAEWOULDBLOCK) return err;
      if (now - heard >= kQuiet || now >= deadline) return 0;
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(s_, &readable);
      timeval tv = to_timeval(std::chrono::milliseconds(5));
      ::select(0, &readable, nullptr, nullptr, &tv);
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
    const int rc = ::GetAddrInfoW(win32::widen(hp->host).c_str(), std::to_wstring(hp->port).c_str(),
                                  &hints, &head);
    if (rc != 0) return std::unexpected(wsa_text(rc));
    std::vector<SocketAddress> out;
    for (const ADDRINFOW* ai = head; ai; ai = ai->ai_next)
      out.push_back(to_socket_address(ai->ai_addr, ai->ai_addrlen));
    ::FreeAddrInfoW(head);
    return out;
  }

  std::optional<SocketAddress> parse_address(const std::string& host_port) override {
    const auto a = parse_numeric_address(host_port);
    if (!a) return std::nullopt;
    if (a->v6) {
      sockaddr_in6 sa{};
      sa.sin6_family = AF_INET6;
      sa.sin6_port = htons(a->port);
      std::memcpy(&sa.sin6_addr, a->bytes.data(), sizeof sa.sin6_addr);
      return to_socket_address(reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(a->port);
    std::memcpy(&sa.sin_addr, a->bytes.data(), sizeof sa.sin_addr);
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
