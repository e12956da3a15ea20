/*
 * Exercises the shell's task runtime through its public calls: spawn runs a body with an optional
 * callback that receives a failure text, spawn_blocking<T> runs a job and hands its value or
 * failure text to a callback, after schedules a delayed call, and shutdown stops the runtime. Each
 * test synchronises through promises and futures and waits no longer than kLimit, so a hang fails
 * the test. The texts checked are "task <id> panicked", with the exception's message quoted when
 * there is one, and "task <id> was cancelled". The id in these texts is the value the spawn call
 * returned.
 */
#include "platform/shell/runtime.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

namespace platform::shell {
namespace {

using namespace std::chrono_literals;
constexpr auto kLimit = 10s;  // only a hang reaches it

// Records a failure when the future is not ready within kLimit, then takes its value.
template <class T>
T wait(std::future<T>& f) {
  EXPECT_EQ(f.wait_for(kLimit), std::future_status::ready);
  return f.get();
}

struct Throw {
  const char* name;
  std::function<void()> body;
  std::string expected;  // with "{}" for the task id
};

TEST(Runtime, ATaskThatThrowsIsReportedWithItsIdAndTheProcessGoesOn) {
  // The first case shows the message is quoted with its inner quotes and its newline
  // backslash-escaped; a thrown int carries no text, so only "task N panicked" is reported.
  const std::vector<Throw> cases = {
      {"std exception", [] { throw std::runtime_error("yazıcı \"X\" yok\n"); },
       "task {} panicked with message \"yazıcı \\\"X\\\" yok\\n\""},
      {"no text", [] { throw 42; }, "task {} panicked"},
  };
  Runtime rt(2, 2);
  for (const auto& c : cases) {
    std::promise<std::string> got;
    auto f = got.get_future();
    const TaskId id = rt.spawn([&] { c.body(); }, [&](std::string t) { got.set_value(t); });
    std::string want = c.expected;
    // Puts the returned id in place of the placeholder; for example, id 3 turns "task {} panicked"
    // into "task 3 panicked".
    want.replace(want.find("{}"), 2, std::to_string(id));
    EXPECT_EQ(wait(f), want) << c.name;
  }
  // Without a report the text goes to standard error and later tasks still run.
  testing::internal::CaptureStderr();
  std::promise<void> later;
  auto lf = later.get_future();
  // Spawned without a report callback, so the failure text goes to standard error with a trailing
  // newline.
  const TaskId id = rt.spawn([] { throw std::logic_error("boom"); });
  rt.spawn([&] { later.set_value(); });
  EXPECT_EQ(lf.wait_for(kLimit), std::future_status::ready);
  // The capture is read only after the runtime has stopped.
  rt.shutdown();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "task " + std::to_string(id) + " panicked with message \"boom\"\n");
}

TEST(Runtime, BlockingJobAnswersOnAWorkerWithItsValueOrItsFailure) {
  Runtime rt(1, 1);
  std::thread::id job_thread;
  std::promise<std::pair<std::expected<int, std::string>, std::thread::id>> got;
  auto f = got.get_future();
  rt.spawn_blocking<int>(
      [&] {
        job_thread = std::this_thread::get_id();
        return 7;
      },
      [&](std::expected<int, std::string> r) {
        got.set_value({r, std::this_thread::get_id()});
      });
  auto [value, done_thread] = wait(f);
  EXPECT_EQ(value, 7);
  // The completion callback runs on a different thread than the job.
  EXPECT_NE(done_thread, job_thread);

  std::promise<std::expected<int, std::string>> failed;
  auto ff = failed.get_future();
  const TaskId id =
      rt.spawn_blocking<int>([]() -> int { throw std::runtime_error("SQL"); },
                             [&](std::expected<int, std::string> r) { failed.set_value(r); });
  const auto failure = wait(ff);
  ASSERT_FALSE(failure.has_value());
  // A blocking job that throws is reported in the same format as a spawned task that throws.
  EXPECT_EQ(failure.error(), "task " + std::to_string(id) + " panicked with message \"SQL\"");
}

TEST(Runtime, ARunningBlockingJobHoldsNoWorker) {
  Runtime rt(1, 1);
  // Promises rather than std::latch: the latch's wait can miss its wake-up on Windows here.
  std::promise<void> release;
  std::promise<std::expected<int, std::string>> got;
  auto f = got.get_future();
  rt.spawn_blocking<int>(
      [&] {
        // The job blocks until the task spawned below sets the promise. With one worker, if the
        // job held that worker, the task could never run and wait(f) would time out.
        release.get_future().wait();
        return 1;
      },
      [&](std::expected<int, std::string> r) { got.set_value(r); });
  // The only worker is free, so this task runs while the job waits for it.
  rt.spawn([&] { release.set_value(); });
  EXPECT_EQ(wait(f), 1);
}

TEST(Runtime, ShutDownCancelsQueuedJobsAndReleasesWhatWaitingWorkHolds) {
  auto rt = std::make_unique<Runtime>(1, 1);
  std::promise<void> started;
  rt->spawn_blocking<int>(
      [&] {
        started.set_value();
        while (!rt->stopped()) std::this_thread::sleep_for(1ms);
        return 1;
      },
      [](std::expected<int, std::string>) {});
  std::promise<void> worker_busy;
  rt->spawn([&] {
    worker_busy.set_value();
    while (!rt->stopped()) std::this_thread::sleep_for(1ms);
  });
  // Both waits make sure the blocking job and the only worker are busy, so the two spawns that
  // follow can only be queued.
  started.get_future().wait();
  worker_busy.get_future().wait();
  std::string queued_task_told;
  const TaskId queued_task = rt->spawn([] { ADD_FAILURE() << "ran after shut-down"; },
                                       [&](std::string t) { queued_task_told = t; });
  std::optional<std::expected<int, std::string>> queued;
  const TaskId queued_id = rt->spawn_blocking<int>(
      [] { return 2; }, [&](std::expected<int, std::string> r) { queued = r; });
  // A four-hour wait that holds a reference: shut-down must let it go.
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  rt->after(4h, [held = std::move(held)] {});
  rt->shutdown();  // returns once the running job has seen the stop
  // The cancellation callbacks have already run by the time shutdown returns, so plain variables
  // are read here.
  ASSERT_TRUE(queued.has_value());
  ASSERT_FALSE(queued->has_value());
  EXPECT_EQ(queued->error(), "task " + std::to_string(queued_id) + " was cancelled");
  EXPECT_EQ(queued_task_told, "task " + std::to_string(queued_task) + " was cancelled");
  // Shutdown destroyed the timer's callable, and with it the only shared_ptr to the int.
  EXPECT_TRUE(watch.expired());
  // After shut-down new work is dropped, never run, and a caller waiting on it is told.
  bool ran = false;
  std::string told;
  const TaskId late = rt->spawn([&] { ran = true; }, [&](std::string t) { told = t; });
  // The dropped task's callback is checked only after the runtime is destroyed.
  rt.reset();
  EXPECT_FALSE(ran);
  EXPECT_EQ(told, "task " + std::to_string(late) + " was cancelled");
}

TEST(Runtime, TimersHoldNoThreadAndFireInDelayOrder) {
  Runtime rt(1, 1);
  std::mutex mu;
  std::vector<int> order;
  std::promise<void> done;
  auto f = done.get_future();
  rt.after(1h, [] {});  // must not occupy the only worker
  rt.after(60ms, [&] {
    std::lock_guard l(mu);
    order.push_back(2);
    done.set_value();
  });
  // Scheduled last but with the shortest delay, so firing in delay order records 1 before 2.
  rt.after(1ms, [&] {
    std::lock_guard l(mu);
    order.push_back(1);
  });
  // The 60 ms timer sets done, and the one-hour timer never fires within the test.
  EXPECT_EQ(f.wait_for(kLimit), std::future_status::ready);
  std::lock_guard l(mu);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace platform::shell
