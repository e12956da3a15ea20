#pragma once
#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace platform::shell {

using Task = std::move_only_function<void()>;
using TaskId = std::uint64_t;

// The async runtime: a worker pool for tasks, a blocking pool for long jobs, and timers that
// hold no thread while they wait.
class Runtime {
 public:
  Runtime(unsigned workers, unsigned blocking);
  ~Runtime();

  TaskId spawn(Task task, std::move_only_function<void(std::string)> on_abnormal_end = {});

  template <class T>
  TaskId spawn_blocking(std::move_only_function<T()> job,
                        std::move_only_function<void(std::expected<T, std::string>)> done) {
    const TaskId id = next_id();
    auto shared =
        std::make_shared<std::pair<decltype(job), decltype(done)>>(std::move(job), std::move(done));
    boost::asio::post(blocking_, [this, id, shared] {
      auto result = std::make_shared<std::expected<T, std::string>>(
          std::unexpected(abnormal_text(id, nullptr)));
      try {
        *result = shared->first();
      } catch (...) {
        *result = std::unexpected(abnormal_text(id, std::current_exception()));
      }
      boost::asio::post(workers_, [shared, result] { shared->second(std::move(*result)); });
    });
    return id;
  }

  void after(std::chrono::steady_clock::duration delay, Task fn);

 private:
  TaskId next_id() { return ++ids_; }
  static std::string abnormal_text(TaskId id, std::exception_ptr e);

  std::atomic<TaskId> ids_{0};
  boost::asio::thread_pool workers_;
  boost::asio::thread_pool blocking_;
};

// The process's runtime, created on first use.
Runtime& runtime();

}  // namespace platform::shell
