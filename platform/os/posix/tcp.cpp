#include "platform/os/tcp.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#if __has_include(<linux/sockios.h>)
#include <linux/sockios.h>
#endif

#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include "error_text.hpp"
#include "platform/os/address.hpp"

namespace platform::os {
namespace {

using Clock = std::chrono::steady_clock;

SocketAddress to_socket_address(const sockaddr* sa, socklen_t len) {
  SocketAddress out;
  const auto* p = reinterpret_cast<const unsigned char*>(sa);
  out.bytes.assign(p, p + len);
  char host[NI_MAXHOST] = {};
  char serv[NI_MAXSERV] = {};
  if (::getnameinfo(sa, len, host, sizeof host, serv, sizeof serv,
                    NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
    out.text = sa->sa_family == AF_INET6 ? "[" + std::string(host) + "]:" + serv
                                         : std::string(host) + ":" + serv;
  }
  return out;
}

std::string gai_text(int rc) { return rc == EAI_SYSTEM ? errno_text(errno) : gai_strerror(rc); }

struct AddrInfoList {
  addrinfo* head = nullptr;
  ~AddrInfoList() {
    if (head) ::freeaddrinfo(head);
  }
};

std::expected<std::vector<SocketAddress>, std::string> lookup(const HostPort& hp) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  AddrInfoList list;
  const std::string port = std::to_string(hp.port);
  const int rc = ::getaddrinfo(hp.host.c_str(), port.c_str(), &hints, &list.head);
  if (rc != 0) return std::unexpected(gai_text(rc));
  std::vector<SocketAddress> out;
  for (const addrinfo* ai = list.head; ai; ai = ai->ai_next)
    out.push_back(to_socket_address(ai->ai_addr, ai->ai_addrlen));
  return out;
}

int poll_one(int fd, short events, std::chrono::milliseconds timeout) {
  pollfd p{fd, events, 0};
  return ::poll(&p, 1, static_cast<int>(timeout.count()));
}

std::chrono::milliseconds remaining(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

class PosixConnection final : public TcpConnection {
 public:
  explicit PosixConnection(int fd) : fd_(fd) {}
  ~PosixConnection() override { close(); }

  std::expected<void, std::string> set_send_timeout(std::chrono::milliseconds timeout) override {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    if (::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0)
      return std::unexpected(errno_text(errno));
    return {};
  }

  std::expected<void, std::string> send_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        // SO_SNDTIMEO expiring shows as EAGAIN; say what happened.
        const int err = (errno == EAGAIN || errno == EWOULDBLOCK) ? ETIMEDOUT : errno;
        failed_ = true;
        return std::unexpected(errno_text(err));
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  }

  // Closing a socket whose receive queue holds unread bytes makes Linux send a reset and drop
  // whatever is still unsent; so does a byte arriving after the close. So the write side is shut
  // (the same FIN a plain close sends), the peer's bytes are discarded unread, and the socket is
  // closed once the peer has acknowledged everything and then closed its side too or fallen
  // quiet: an acknowledgement only says the bytes reached the printer's buffer, and a status
  // byte it sends while still reading them would reset the connection and throw them away.
  // Bytes still unacknowledged when the wait bound has passed, or when the peer has reset the
  // connection, never reached the printer: that is a failure, not a close. After a failed send
  // there is nothing left worth delivering, so the socket goes at once.
  std::expected<void, std::string> close() override {
    if (fd_ < 0) return {};
    std::expected<void, std::string> result;
    if (!failed_) {
      ::shutdown(fd_, SHUT_WR);
      result = wait_for_delivery(Clock::now() + kDeliveryWait);
      discard_received();
    }
    ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  static constexpr std::chrono::seconds kDeliveryWait{15};  // as long as one send may take
  // How long a peer that has taken everything but keeps its side open must stay silent.
  static constexpr std::chrono::milliseconds kQuiet{500};

  std::expected<void, std::string> wait_for_delivery(Clock::time_point deadline) {
    std::optional<Clock::time_point> heard;  // the last sign of the peer since it took all
    for (;;) {
      const auto before = received_;
      const int err = discard_received();
      const std::size_t pending = unacknowledged();
      const auto now = Clock::now();
      if (pending == 0) {
        if (!heard || received_ != before) heard = now;
        if (peer_closed_ || err != 0 || now - *heard >= kQuiet || now >= deadline) return {};
      } else {
        if (err != 0) return std::unexpected(errno_text(err));
        if (now >= deadline)
          return std::unexpected(std::to_string(pending) + " bayt " +
                                 std::to_string(kDeliveryWait.count()) +
                                 " saniye içinde teslim edilemedi");
      }
      const auto step = std::min(remaining(deadline), std::chrono::milliseconds(5));
      // Once the peer has closed its side, poll would report it at once, again and again.
      if (peer_closed_)
        std::this_thread::sleep_for(step);
      else
        poll_one(fd_, POLLIN, step);
    }
  }

  // Empties the receive queue; answers the connection's error, or 0.
  int discard_received() {
    char sink[16384];
    for (;;) {
      const ssize_t n = ::recv(fd_, sink, sizeof sink, MSG_DONTWAIT);
      if (n > 0) {
        received_ += static_cast<std::size_t>(n);
        continue;
      }
      if (n == 0) {
        peer_closed_ = true;
        return 0;
      }
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : errno;
    }
  }

  std::size_t unacknowledged() const {
#ifdef SIOCOUTQ
    int pending = 0;
    if (::ioctl(fd_, SIOCOUTQ, &pending) != 0) return 0;
    return pending > 0 ? static_cast<std::size_t>(pending) : 0;
#else
    return 0;
#endif
  }

  int fd_;
  bool failed_ = false;
  bool peer_closed_ = false;
  std::size_t received_ = 0;  // bytes the peer sent, all discarded
};

class PosixTcp final : public Tcp {
 public:
  std::expected<std::vector<SocketAddress>, std::string> resolve(
      const std::string& host_port) override {
    const auto hp = split_host_port(host_port);
    if (!hp) return std::unexpected(gai_text(EAI_NONAME));
    return lookup(*hp);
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
    if (address.bytes.size() < sizeof(sa_family_t) ||
        address.bytes.size() > sizeof(sockaddr_storage))
      return std::unexpected(errno_text(EINVAL));
    sockaddr_storage ss{};
    std::memcpy(&ss, address.bytes.data(), address.bytes.size());
    const auto len = static_cast<socklen_t>(address.bytes.size());

    const int fd = ::socket(ss.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return std::unexpected(errno_text(errno));
    auto fail = [fd](int err) -> std::expected<std::unique_ptr<TcpConnection>, std::string> {
      ::close(fd);
      return std::unexpected(errno_text(err));
    };
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&ss), len) != 0) {
      if (errno != EINPROGRESS && errno != EINTR) return fail(errno);
      const auto deadline = Clock::now() + timeout;
      for (;;) {
        const int rc = poll_one(fd, POLLOUT, remaining(deadline));
        if (rc > 0) break;
        if (rc == 0) return fail(ETIMEDOUT);
        if (errno != EINTR) return fail(errno);
      }
      int err = 0;
      socklen_t err_len = sizeof err;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &err_len) != 0) return fail(errno);
      if (err != 0) return fail(err);
    }
    // Sends block from here on, bounded by SO_SNDTIMEO.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(errno);
    return std::make_unique<PosixConnection>(fd);
  }
};

}  // namespace

Tcp& system_tcp() {
  static PosixTcp tcp;
  return tcp;
}

}  // namespace platform::os
