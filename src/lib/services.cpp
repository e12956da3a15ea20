#include "services.hpp"

namespace velundar {
namespace {

// The system's backends live as long as the process; the record only refers to them.
template <class T>
std::shared_ptr<T> unowned(T& backend) {
  return std::shared_ptr<T>(&backend, [](T*) {});
}

}  // namespace

Services system_services() {
  return {.tcp = unowned(platform::os::system_tcp()),
          .spooler = unowned(platform::os::system_spooler()),
          .processes = unowned(platform::os::system_processes()),
          .temp = unowned(platform::os::system_temp_folder()),
          .clock = unowned(platform::os::system_clock())};
}

}  // namespace velundar
