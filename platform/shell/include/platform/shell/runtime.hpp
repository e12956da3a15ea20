#pragma once
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <functional>
#include <memory>

namespace platform::shell {

// The async runtime: a worker pool for tasks, a blocking pool for long jobs, and timers that
// hold no thread while they wait.
class Runtime {
 public:
  Runtime(unsigned workers, unsigned blocking);
  ~Runtime();
  void spawn(std::function<void()> task);
  void spawn_blocking(std::function<void()> job);
  void after(std::chrono::milliseconds delay, std::function<void()> fn);
  boost::asio::thread_pool& workers() { return workers_; }

 private:
  boost::asio::thread_pool workers_;
  boost::asio::thread_pool blocking_;
};

// The process's runtime, created on first use.
Runtime& runtime();

}  // namespace platform::shell
