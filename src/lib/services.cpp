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
  return {unowned(platform::os::system_tcp()), unowned(platform::os::system_spooler()),
          unowned(platform::os::system_processes()), unowned(platform::os::system_temp_folder()),
          unowned(platform::os::system_clock())};
}

}  // namespace velundar
