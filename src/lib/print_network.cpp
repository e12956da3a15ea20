/*
 * Sends raw bytes to a network printer over one TCP connection, with fixed connect and send
 * time-outs and a short pause before the close. Failures before the connection exists name
 * ip:port, and write failures carry the socket's reason.
 */
#include "print_network.hpp"

#include <fmt/format.h>

namespace velundar {

std::expected<void, std::string> set_printer_send_timeout(platform::os::TcpConnection& connection) {
  return connection.set_send_timeout(printer_send_timeout);
}

platform::shell::Result print_network(const std::string& ip, std::uint16_t port,
                                      std::string_view data, platform::os::Tcp& tcp,
                                      platform::os::Clock& clock) {
  const auto addresses = tcp.resolve(fmt::format("{}:{}", ip, port));
  if (!addresses)
    return std::unexpected(
        fmt::format("adres çözülemedi ({}:{}): {}", ip, port, addresses.error()));
  // A lookup that succeeds but yields no addresses is still a failure, reported without a reason.
  if (addresses->empty()) return std::unexpected(fmt::format("adres çözülemedi ({}:{})", ip, port));

  auto connection = tcp.connect(addresses->front(), printer_connect_timeout);
  // The connect failure's own reason is dropped, and only ip:port is reported.
  if (!connection) return std::unexpected(fmt::format("Yazıcıya bağlanılamadı ({}:{})", ip, port));
  auto& socket = **connection;

  (void)set_printer_send_timeout(socket);
  if (auto sent = socket.send_all(data); !sent) {
    (void)socket.close();
    return std::unexpected(fmt::format("yazma hatası: {}", sent.error()));
  }
  clock.sleep_for(printer_close_pause);
  // The close waits for the printer to take the tail; what it never took was not printed.
  if (auto closed = socket.close(); !closed)
    return std::unexpected(fmt::format("yazma hatası: {}", closed.error()));
  return nullptr;
}

}  // namespace velundar
