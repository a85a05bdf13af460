/*
 * Checks the building blocks for waiting: sleeps and deadlines that end by time or by a stop
 * request, a notification that is remembered once, and jobs that run now or later until they are
 * closed. Apart from the test of the system clock, time stands still until the test moves a
 * TestClock, so no outcome depends on how fast the machine is.
 */
#include "base/clock.h"

#include <atomic>
#include <future>
#include <latch>

#include <gtest/gtest.h>

#include "base/runtime.h"
#include "support/eventually.h"
#include "support/test_clock.h"

namespace base {
namespace {

using namespace std::chrono_literals;
using support::eventually;
using support::TestClock;

TEST(Clock, SleepEndsWithItsTimeOrWithAStopRequest) {
  TestClock clock;
  std::stop_source stop;
  const auto nap = [&] { return clock.sleep(300s, stop.get_token()); };

  auto slept = std::async(std::launch::async, nap);
  ASSERT_TRUE(clock.pass_nap(300s));
  EXPECT_TRUE(slept.get());

  auto stopped = std::async(std::launch::async, nap);
  // await_nap() only waits until the sleeper is there and leaves the time alone, so the stop
  // request is what ends this sleep, and sleep() returns false.
  ASSERT_TRUE(clock.await_nap(300s));
  stop.request_stop();
  EXPECT_FALSE(stopped.get());
}

TEST(Clock, RealClockServesAShortSleepSetAfterALongDeadline) {
  Clock& clock = Clock::system();
  // The long deadline is set first: a clock that waited for its earliest-set timer would make the
  // short sleep last an hour.
  const Deadline distant(clock, 1h);
  const auto start = clock.now();

  EXPECT_TRUE(clock.sleep(5ms, {}));
  EXPECT_GE(clock.now() - start, 5ms);
  EXPECT_FALSE(distant.token().stop_requested());
}

TEST(Deadline, TellsItsOwnExpiryFromAnOuterStop) {
  TestClock clock;
  std::stop_source outer;
  const Deadline sooner(clock, 1s, outer.get_token());
  const Deadline later(clock, 2s, outer.get_token());

  clock.advance(1s);
  EXPECT_TRUE(sooner.token().stop_requested() && sooner.expired());
  EXPECT_FALSE(later.token().stop_requested());

  // The outer stop reaches the token of `later` too, but expired() stays false because only one of
  // its two seconds has passed.
  outer.request_stop();
  EXPECT_TRUE(later.token().stop_requested());
  EXPECT_FALSE(later.expired());
}

TEST(Notify, RemembersOneNotificationAndNoMore) {
  std::stop_source stopped;
  stopped.request_stop();
  Notify notify;
  notify.notify();
  notify.notify();

  EXPECT_TRUE(notify.wait({}));
  // The two notifications count as one, and the first wait used it up. The token is already
  // stopped, so this wait returns false instead of blocking.
  EXPECT_FALSE(notify.wait(stopped.get_token()));
}

TEST(Jobs, ClosingWaitsForRunningJobsAndDropsTheOthers) {
  TestClock clock;
  Runtime runtime(clock);
  std::latch may_end(1);
  std::atomic<int> started = 0;
  std::atomic<int> ended = 0;
  const auto job = [&] {
    ++started;
    may_end.wait();
    ++ended;
  };

  Jobs jobs(runtime);
  jobs.post(job);
  // At two seconds the immediate job and this one are running, both held by the latch; the one due
  // at five seconds is still waiting.
  jobs.post_at(clock.now() + 2s, job);
  jobs.post_at(clock.now() + 5s, job);
  clock.advance(2s);
  ASSERT_TRUE(eventually([&] { return started == 2; }));

  // close() blocks until the running jobs end, so another thread has to open the latch.
  const std::jthread release([&] { may_end.count_down(); });
  jobs.close();
  EXPECT_EQ(ended, 2);

  // Neither a job posted after closing nor the one due at five seconds may start, though the clock
  // now reaches seven.
  jobs.post(job);
  clock.advance(5s);
  jobs.close();
  EXPECT_EQ(started, 2);
}

}  // namespace
}  // namespace base
