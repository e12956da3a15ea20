#include "platform/shell/runtime.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

namespace platform::shell {

Runtime::Runtime(unsigned workers, unsigned blocking) : workers_(workers), blocking_(blocking) {}

Runtime::~Runtime() {
  workers_.join();
  blocking_.join();
}

void Runtime::spawn(std::function<void()> task) { boost::asio::post(workers_, std::move(task)); }

void Runtime::spawn_blocking(std::function<void()> job) {
  boost::asio::post(blocking_, std::move(job));
}

void Runtime::after(std::chrono::milliseconds delay, std::function<void()> fn) {
  auto timer = std::make_shared<boost::asio::steady_timer>(workers_, delay);
  timer->async_wait([timer, fn = std::move(fn)](const boost::system::error_code& ec) {
    if (!ec) fn();
  });
}

Runtime& runtime() {
  // Never destroyed: detached tasks may run until the process ends.
  static Runtime* rt = new Runtime(4, 8);
  return *rt;
}

}  // namespace platform::shell
