#include "platform/shell/runtime.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/json.hpp>
#include <cstdio>

namespace platform::shell {

Runtime::Runtime(unsigned workers, unsigned blocking) : workers_(workers), blocking_(blocking) {}

Runtime::~Runtime() {
  workers_.join();
  blocking_.join();
}

std::string Runtime::abnormal_text(TaskId id, std::exception_ptr e) {
  try {
    if (e) std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return "task " + std::to_string(id) + " panicked with message " +
           boost::json::serialize(boost::json::value(ex.what()));
  } catch (...) {
    return "task " + std::to_string(id) + " panicked";
  }
  return "task " + std::to_string(id) + " was cancelled";
}

TaskId Runtime::spawn(Task task, std::move_only_function<void(std::string)> on_abnormal_end) {
  const TaskId id = next_id();
  auto shared = std::make_shared<std::pair<Task, std::move_only_function<void(std::string)>>>(
      std::move(task), std::move(on_abnormal_end));
  boost::asio::post(workers_, [id, shared] {
    try {
      shared->first();
    } catch (...) {
      std::string text = abnormal_text(id, std::current_exception());
      if (shared->second)
        shared->second(std::move(text));
      else
        std::fprintf(stderr, "%s\n", text.c_str());
    }
  });
  return id;
}

void Runtime::after(std::chrono::steady_clock::duration delay, Task fn) {
  auto timer = std::make_shared<boost::asio::steady_timer>(workers_, delay);
  auto shared = std::make_shared<Task>(std::move(fn));
  timer->async_wait([timer, shared](const boost::system::error_code& ec) {
    if (!ec) (*shared)();
  });
}

Runtime& runtime() {
  // Never destroyed: detached tasks may run until the process ends.
  static Runtime* rt = new Runtime(4, 8);
  return *rt;
}

}  // namespace platform::shell
