// The stop-aware sleep of the background loops: a loop that goes on while it answers true
// must hear false once its stop is requested, or quitting never finishes.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stop_token>

#include "lib/tasks.h"

namespace tovrel {
namespace {

using namespace std::chrono_literals;

TEST(SleepFor, AStopRequestedBeforeTheSleepAnswersFalseAtOnce) {
  std::stop_source source;
  source.request_stop();
  EXPECT_FALSE(sleep_for(source.get_token(), std::chrono::hours(24)));
  // Asked again, as a loop asks on every pass, the answer stays false.
  EXPECT_FALSE(sleep_for(source.get_token(), std::chrono::hours(24)));
}

TEST(SleepFor, AStopDuringALongSleepEndsItWithFalse) {
  std::stop_source source;
  std::promise<void> sleeping;
  auto slept = std::async(std::launch::async, [&] {
    sleeping.set_value();
    return sleep_for(source.get_token(), std::chrono::hours(24));
  });
  sleeping.get_future().wait();
  source.request_stop();
  // A generous bound only so that a broken sleep fails the test instead of hanging it.
  ASSERT_EQ(slept.wait_for(60s), std::future_status::ready);
  EXPECT_FALSE(slept.get());
}

TEST(SleepFor, ASleepThatRunsOutAnswersTrue) {
  std::stop_source source;
  EXPECT_TRUE(sleep_for(source.get_token(), 1ms));
  EXPECT_TRUE(sleep_for(std::stop_token(), 1ms));  // a token that can never be stopped
}

}  // namespace
}  // namespace tovrel
