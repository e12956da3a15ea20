#include "command_handler.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>
#include <type_traits>

#include "base64.hpp"
#include "client_info.hpp"
#include "lan_scan.hpp"
#include "platform/shell/runtime.hpp"
#include "print_network.hpp"
#include "print_windows_raw.hpp"
#include "printers.hpp"
#include "samba_export.hpp"
#include "services.hpp"
#include "update_commands.hpp"

namespace velundar {
namespace {

using platform::shell::Invoke;
using platform::shell::Result;

// Takes a command's arguments in order. The first missing or mistyped one becomes the call's
// rejection, and the arguments after it are not looked at.
class ArgReader {
 public:
  explicit ArgReader(const Invoke& call) : call_(call) {}

  std::string text(std::string_view key) { return take(platform::shell::arg_string, key); }
  std::uint16_t u16(std::string_view key) { return take(platform::shell::arg_u16, key); }
  std::optional<std::string> optional_text(std::string_view key) {
    return take(platform::shell::arg_optional_string, key);
  }
  // The window that holds the calling web view.
  std::shared_ptr<platform::shell::Window> window() {
    if (!error_ && !call_.window) error_ = "pencere bulunamadı";
    return call_.window;
  }

  // The values, or the first error. Readers build the tuple with braces, whose elements are
  // evaluated left to right, so the arguments are taken in the order written.
  template <class... T>
  std::expected<std::tuple<T...>, std::string> result(std::tuple<T...> values) {
    if (error_) return std::unexpected(std::move(*error_));
    return values;
  }

 private:
  template <class T>
  T take(std::expected<T, std::string> (*read)(const Invoke&, std::string_view),
         std::string_view key) {
    if (error_) return T{};
    auto value = read(call_, key);
    if (!value) {
      error_ = std::move(value).error();
      return T{};
    }
    return *std::move(value);
  }

  const Invoke& call_;
  std::optional<std::string> error_;
};

// --- argument readers --------------------------------------------------------------------------

std::expected<std::tuple<>, std::string> no_args(const Invoke&) { return {}; }

auto read_print_network(const Invoke& call) {
  ArgReader in(call);
  return in.result(std::tuple{in.text("ip"), in.u16("port"), in.text("dataB64")});
}

auto read_print_windows_raw(const Invoke& call) {
  ArgReader in(call);
  return in.result(std::tuple{in.text("printer"), in.text("dataB64")});
}

auto read_print_windows_image(const Invoke& call) {
  ArgReader in(call);
  return in.result(std::tuple{in.text("printer"), in.text("pngB64")});
}

auto read_port(const Invoke& call) {
  ArgReader in(call);
  return in.result(std::tuple{in.u16("port")});
}

auto read_connection(const Invoke& call) {
  ArgReader in(call);
  return in.result(std::tuple{in.optional_text("connection")});
}

auto read_window(const Invoke& call) {
  ArgReader in(call);
  return in.result(std::tuple{in.window()});
}

// --- bodies ------------------------------------------------------------------------------------

// A "...B64" argument is decoded in the body, so only once every argument has been taken.
template <class Run>
Result with_bytes(const std::string& base64, Run run) {
  auto bytes = decode_base64_arg(base64);
  if (!bytes) return std::unexpected(std::move(bytes).error());
  return run(*bytes);
}

Result print_network_command(Invoke&, const Services& s, const std::string& ip, std::uint16_t port,
                             const std::string& data_b64) {
  return with_bytes(data_b64, [&](const std::string& data) {
    return print_network(ip, port, data, *s.tcp, *s.clock);
  });
}

Result print_windows_raw_command(Invoke&, const Services& s, const std::string& printer,
                                 const std::string& data_b64) {
  return with_bytes(data_b64, [&](const std::string& data) {
    return print_windows_raw(printer, data, *s.spooler);
  });
}

Result print_windows_image_command(Invoke&, const Services& s, const std::string& printer,
                                   const std::string& png_b64) {
  return with_bytes(png_b64, [&](const std::string& png) {
    return print_windows_image(printer, png, *s.processes, *s.temp);
  });
}

Result list_windows_printers_command(Invoke&, const Services& s) {
  return list_windows_printers(*s.processes);
}

Result scan_lan_command(Invoke&, const Services& s, std::uint16_t port) {
  return scan_lan(port, *s.tcp, *s.processes);
}

Result client_info_command(Invoke&, const Services&) { return client_info(); }

Result toggle_fullscreen_command(Invoke&, const Services&,
                                 const std::shared_ptr<platform::shell::Window>& window) {
  return toggle_fullscreen(*window);
}

// The update commands answer the call themselves when their transfers end.
void check_update_command(Invoke& call, const Services&) { check_update(std::move(call)); }
void install_update_command(Invoke& call, const Services&) { install_update(std::move(call)); }

// --- the table ---------------------------------------------------------------------------------

enum class Runs { now, as_task };

// Takes the arguments; a bad one rejects the call and the body does not run. A body that
// returns a Result is answered with it; one that returns nothing answers the call itself.
template <auto read, auto body>
void read_then_run(Invoke& call, const Services& services) {
  auto args = read(call);
  if (!args) {
    call.answer.reject(std::move(args).error());
    return;
  }
  auto run = [&](auto&... values) { return body(call, services, values...); };
  if constexpr (std::is_void_v<decltype(std::apply(run, *args))>)
    std::apply(run, *args);
  else
    call.answer.finish(std::apply(run, *args));
}

struct NativeCommand {
  std::string_view name;
  Runs runs;
  void (*handle)(Invoke& call, const Services& services);
};

constexpr NativeCommand kCommands[] = {
    {"print_network", Runs::now, read_then_run<read_print_network, print_network_command>},
    {"print_windows_raw", Runs::now,
     read_then_run<read_print_windows_raw, print_windows_raw_command>},
    {"print_windows_image", Runs::now,
     read_then_run<read_print_windows_image, print_windows_image_command>},
    {"list_windows_printers", Runs::now, read_then_run<no_args, list_windows_printers_command>},
    {"scan_lan", Runs::now, read_then_run<read_port, scan_lan_command>},
    {"client_info", Runs::now, read_then_run<no_args, client_info_command>},
    {"toggle_fullscreen", Runs::now, read_then_run<read_window, toggle_fullscreen_command>},
    {"check_update", Runs::as_task, read_then_run<no_args, check_update_command>},
    {"install_update", Runs::as_task, read_then_run<no_args, install_update_command>},
    {"samba_export", Runs::as_task, read_then_run<read_connection, samba_export>},
};

}  // namespace

bool dispatch_native_command(Invoke& call) {
  const auto* command = std::ranges::find(kCommands, call.command, &NativeCommand::name);
  if (command == std::end(kCommands)) return false;
  auto services = call.app ? call.app.state<Services>() : nullptr;
  if (!services) {
    call.answer.reject("istemci hizmetleri kurulmamış");
    return true;
  }
  if (command->runs == Runs::now) {
    command->handle(call, *services);
    return true;
  }
  // A task takes its own arguments and answers when it ends; nobody waits for it. The
  // runtime's guard turns a task that throws into the call's rejection.
  const platform::shell::Answer answer = call.answer;
  auto& runtime = call.app.runtime();
  runtime.spawn([handle = command->handle, services,
                 call = std::move(call)]() mutable { handle(call, *services); },
                [answer](std::string text) { answer.reject(std::move(text)); });
  return true;
}

}  // namespace velundar
