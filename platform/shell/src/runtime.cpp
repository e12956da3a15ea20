#include "platform/shell/runtime.hpp"

#include <fmt/format.h>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>
#include <cstdio>
#include <exception>

namespace platform::shell {
namespace {

// Runs `dropped` when the job is destroyed without having run: the pool was shut down first.
struct BlockingJob {
  Task job;
  Task dropped;
  BlockingJob(Task j, Task d) : job(std::move(j)), dropped(std::move(d)) {}
  BlockingJob(BlockingJob&& o) noexcept : job(std::move(o.job)), dropped(std::move(o.dropped)) {
    o.dropped = nullptr;
  }
  BlockingJob& operator=(BlockingJob&&) = delete;
  ~BlockingJob() {
    if (dropped) dropped();
  }
  void operator()() {
    dropped = nullptr;
    job();
  }
};

}  // namespace

Runtime::Runtime(unsigned workers, unsigned blocking)
    : workers_(std::make_unique<boost::asio::thread_pool>(workers)),
      blocking_(std::make_unique<boost::asio::thread_pool>(blocking)) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    // From here nothing new is posted; work already running finishes, queued work is dropped.
    workers_->stop();
    blocking_->stop();
  }
  workers_->join();
  blocking_->join();
  workers_.reset();
  blocking_.reset();
}

bool Runtime::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

std::optional<std::string> Runtime::guard(TaskId id, const std::function<void()>& body) {
  try {
    body();
    return std::nullopt;
  } catch (const std::exception& e) {
    return fmt::format("task {} panicked with message {}", id,
                       boost::json::serialize(boost::json::string(e.what())));
  } catch (...) {
    return fmt::format("task {} panicked", id);
  }
}

std::string Runtime::cancelled_text(TaskId id) { return fmt::format("task {} was cancelled", id); }

void Runtime::post_worker(Task task) {
  std::unique_lock lock(mutex_);
  if (stopped_) {
    lock.unlock();
    return;  // `task` is destroyed here, outside the lock
  }
  boost::asio::post(*workers_, std::move(task));
}

TaskId Runtime::spawn(Task task, std::move_only_function<void(std::string)> on_abnormal_end) {
  const TaskId id = next_id_++;
  post_worker([id, task = std::move(task), report = std::move(on_abnormal_end)]() mutable {
    auto failure = guard(id, [&] { task(); });
    if (!failure) return;
    if (report) {
      // A failing report must not end the process either.
      if (auto again = guard(id, [&] { report(*failure); }))
        std::fprintf(stderr, "%s\n", again->c_str());
    } else {
      std::fprintf(stderr, "%s\n", failure->c_str());
    }
  });
  return id;
}

void Runtime::post_blocking(TaskId, Task job, Task dropped) {
  BlockingJob wrapped(std::move(job), std::move(dropped));
  std::unique_lock lock(mutex_);
  if (stopped_) {
    lock.unlock();
    return;  // dropped: `wrapped` reports it when it goes
  }
  boost::asio::post(*blocking_, std::move(wrapped));
}

void Runtime::after(std::chrono::steady_clock::duration delay, Task fn) {
  std::unique_lock lock(mutex_);
  if (stopped_) {
    lock.unlock();
    return;
  }
  auto timer = std::make_shared<boost::asio::steady_timer>(*workers_, delay);
  timer->async_wait([this, timer, fn = std::move(fn)](const boost::system::error_code& ec) mutable {
    if (!ec) spawn(std::move(fn));
  });
}

}  // namespace platform::shell
