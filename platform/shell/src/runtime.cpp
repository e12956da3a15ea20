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

// Runs `dropped` when the work is destroyed without having run: the pool was shut down first.
struct DropAware {
  Task job;
  Task dropped;
  DropAware(Task j, Task d) : job(std::move(j)), dropped(std::move(d)) {}
  DropAware(DropAware&& o) noexcept : job(std::move(o.job)), dropped(std::move(o.dropped)) {
    o.dropped = nullptr;
  }
  DropAware& operator=(DropAware&&) = delete;
  ~DropAware() {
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

// Both pools take work the same way: once stopped, nothing new is queued, and work that never
// runs reports that it was dropped.
void Runtime::post(std::unique_ptr<boost::asio::thread_pool>& pool, Task job, Task dropped) {
  DropAware wrapped(std::move(job), std::move(dropped));
  std::unique_lock lock(mutex_);
  if (stopped_) {
    lock.unlock();
    return;  // `wrapped` reports the drop when it goes, outside the lock
  }
  boost::asio::post(*pool, std::move(wrapped));
}

TaskId Runtime::spawn(Task task, std::move_only_function<void(std::string)> on_abnormal_end) {
  const TaskId id = next_id_++;
  auto report = std::make_shared<decltype(on_abnormal_end)>(std::move(on_abnormal_end));
  auto tell = [id, report](const std::string& text) {
    if (!*report) {
      std::fprintf(stderr, "%s\n", text.c_str());
      return;
    }
    // A failing report must not end the process either.
    if (auto again = guard(id, [&] { (*report)(text); }))
      std::fprintf(stderr, "%s\n", again->c_str());
  };
  post(
      workers_,
      [id, task = std::move(task), tell]() mutable {
        if (auto failure = guard(id, [&] { task(); })) tell(*failure);
      },
      [id, tell, report] {
        if (*report) tell(cancelled_text(id));
      });
  return id;
}

void Runtime::post_blocking(TaskId, Task job, Task dropped) {
  post(blocking_, std::move(job), std::move(dropped));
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
