#include "command_handler.hpp"

#include <fmt/format.h>

#include "base64.hpp"
#include "client_info.hpp"
#include "lan_scan.hpp"
#include "platform/shell/runtime.hpp"
#include "print_network.hpp"
#include "print_windows_raw.hpp"
#include "printers.hpp"
#include "update_commands.hpp"

namespace velundar {
namespace {

using platform::shell::Invoke;
using platform::shell::Result;

void answer(const Invoke& call, Result result) { call.answer.finish(std::move(result)); }

// Takes the arguments in order; the first bad one rejects the call and nothing runs.
#define TAKE(var, expr)                         \
  auto var = (expr);                            \
  if (!var) {                                   \
    call.answer.reject(std::move(var).error()); \
    return true;                                \
  }

Result not_built(const Invoke& call) {
  return std::unexpected(fmt::format("{} bu istemci sürümünde henüz yok", call.command));
}

// The asynchronous commands answer from a task; the handler does not wait for it.
// The runtime's guard turns a task that throws into the call's rejection.
void start_task(Invoke& call, void (*task)(Invoke)) {
  const platform::shell::Answer answer = call.answer;
  auto& runtime = call.app.runtime();
  runtime.spawn([task, c = std::move(call)]() mutable { task(std::move(c)); },
                [answer](std::string text) { answer.reject(std::move(text)); });
}

void not_built_task(Invoke call) { call.answer.finish(not_built(call)); }

}  // namespace

bool dispatch_native_command(Invoke& call) {
  const std::string& name = call.command;
  if (name == "print_network") {
    TAKE(ip, platform::shell::arg_string(call, "ip"));
    TAKE(port, platform::shell::arg_u16(call, "port"));
    TAKE(data_b64, platform::shell::arg_string(call, "dataB64"));
    TAKE(data, decode_base64_arg(*data_b64));
    answer(call, print_network(*ip, *port, *data, platform::os::system_tcp()));
  } else if (name == "print_windows_raw") {
    TAKE(printer, platform::shell::arg_string(call, "printer"));
    TAKE(data_b64, platform::shell::arg_string(call, "dataB64"));
    TAKE(data, decode_base64_arg(*data_b64));
    answer(call, print_windows_raw(*printer, *data, platform::os::system_spooler()));
  } else if (name == "print_windows_image") {
    TAKE(printer, platform::shell::arg_string(call, "printer"));
    TAKE(png_b64, platform::shell::arg_string(call, "pngB64"));
    TAKE(png, decode_base64_arg(*png_b64));
    answer(call, print_windows_image(*printer, *png));
  } else if (name == "list_windows_printers") {
    answer(call, list_windows_printers());
  } else if (name == "scan_lan") {
    TAKE(port, platform::shell::arg_u16(call, "port"));
    answer(call, scan_lan(*port, platform::os::system_tcp()));
  } else if (name == "client_info") {
    answer(call, client_info());
  } else if (name == "toggle_fullscreen") {
    if (!call.window) {
      call.answer.reject("pencere bulunamadı");
      return true;
    }
    answer(call, toggle_fullscreen(*call.window));
  } else if (name == "check_update") {
    start_task(call, check_update);
  } else if (name == "install_update") {
    start_task(call, install_update);
  } else if (name == "samba_export") {
    start_task(call, not_built_task);
  } else {
    return false;
  }
  return true;
}

}  // namespace velundar
