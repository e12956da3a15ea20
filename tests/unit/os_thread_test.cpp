/*
 * Tests run_on_thread: the body runs on a new thread with at least the asked stack and is joined
 * before the call returns, and a body that throws is told apart from a thread that never started.
 */
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <thread>

#include "platform/os/thread.hpp"
#include "test_env.hpp"

namespace platform::os {
namespace {

TEST(RunOnThread, RunsTheBodyOnAThreadWithTheAskedStackAndJoinsIt) {
  size_t stack = 0;
  bool other_thread = false;
  const auto caller = std::this_thread::get_id();
  auto r = run_on_thread(8 * 1024 * 1024, "velundar-manifest", [&] {
    stack = velundar::testing::current_stack_bytes();
    other_thread = std::this_thread::get_id() != caller;
  });
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(other_thread);
  EXPECT_GE(stack, 8u * 1024 * 1024);
}

TEST(RunOnThread, TellsAFailedBodyFromAThreadThatCouldNotStart) {
  auto thrown = run_on_thread(1024 * 1024, "t", [] { throw std::runtime_error("geçersiz sürüm"); });
  ASSERT_FALSE(thrown.has_value());
  EXPECT_FALSE(thrown.error().not_started);
  EXPECT_EQ(thrown.error().text, "geçersiz sürüm");

  bool ran = false;
  // Half of size_t's range cannot be given as a stack, so the thread fails to start and the body
  // never runs.
  auto refused = run_on_thread(std::numeric_limits<size_t>::max() / 2, "t", [&] { ran = true; });
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().not_started);
  EXPECT_FALSE(refused.error().text.empty());
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace platform::os
