#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace boost::asio {
class thread_pool;
}

namespace platform::shell {

using Task = std::move_only_function<void()>;
using TaskId = std::uint64_t;

// The async runtime of one application: a worker pool for tasks, a blocking pool for long jobs,
// and timers that hold no thread while they wait. Every task and job runs under one guard, so
// an exception that leaves it never ends the process.
class Runtime {
 public:
  Runtime(unsigned workers, unsigned blocking);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // A task on the worker pool. When it throws, `on_abnormal_end` gets the runtime's text
  // ("task {id} panicked with message \"...\"", or "task {id} panicked" without a text), and
  // "task {id} was cancelled" when shut-down drops it unrun; without that callback a failure
  // goes to standard error as one line.
  TaskId spawn(Task task, std::move_only_function<void(std::string)> on_abnormal_end = {});

  // A job on the blocking pool; afterwards `done` runs as a task on the worker pool with the
  // job's value, or with the runtime's text when the job threw or was dropped unrun at shut-down
  // ("task {id} was cancelled"). No worker thread is held while the job runs.
  template <class T>
  TaskId spawn_blocking(std::move_only_function<T()> job,
                        std::move_only_function<void(std::expected<T, std::string>)> done);

  // Runs `fn` as a task after `delay`; no thread is held while it waits.
  void after(std::chrono::steady_clock::duration delay, Task fn);

  // Stops both pools, waits for what is running and drops what is queued (which releases what
  // the dropped work holds). Later work is dropped at once. Never call it from a pool thread.
  void shutdown();
  bool stopped() const;

  // The guard: runs `body` and gives the runtime's text when it threw.
  static std::optional<std::string> guard(TaskId id, const std::function<void()>& body);
  static std::string cancelled_text(TaskId id);

 private:
  // Posts `job` to the blocking pool; `dropped` runs instead when the job never runs.
  void post_blocking(TaskId id, Task job, Task dropped);
  void post(std::unique_ptr<boost::asio::thread_pool>& pool, Task job, Task dropped);

  std::atomic<TaskId> next_id_{1};
  mutable std::mutex mutex_;  // guards the pools against a concurrent shut-down
  bool stopped_ = false;
  std::unique_ptr<boost::asio::thread_pool> workers_;
  std::unique_ptr<boost::asio::thread_pool> blocking_;
};

template <class T>
TaskId Runtime::spawn_blocking(std::move_only_function<T()> job,
                               std::move_only_function<void(std::expected<T, std::string>)> done) {
  const TaskId id = next_id_++;
  // Shared between the job and its drop path: exactly one of them calls it.
  auto finish = std::make_shared<decltype(done)>(std::move(done));
  post_blocking(
      id,
      [this, id, job = std::move(job), finish]() mutable {
        std::optional<T> value;
        auto failure = guard(id, [&] { value.emplace(job()); });
        std::expected<T, std::string> outcome =
            failure ? std::expected<T, std::string>(std::unexpect, std::move(*failure))
                    : std::expected<T, std::string>(std::move(*value));
        spawn([finish, o = std::move(outcome)]() mutable { (*finish)(std::move(o)); });
      },
      [id, finish] { (*finish)(std::unexpected(cancelled_text(id))); });
  return id;
}

}  // namespace platform::shell
