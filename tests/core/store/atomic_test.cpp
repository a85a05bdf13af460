/*
 * Two threads claim copies of one Hold: the copies share their state, so exactly one claim returns
 * true, and the original then reports claimed() whichever won.
 */
#include "core/store/atomic.h"

#include <future>

#include <gtest/gtest.h>

namespace vantorell_desktop_core::atomic {
namespace {

TEST(Hold, ExactlyOneOfItsCopiesIsClaimed) {
  const Hold hold;
  EXPECT_FALSE(hold.claimed());

  auto theirs = std::async(std::launch::async, [copy = hold] { return copy.claim(); });
  const bool ours = hold.claim();

  EXPECT_NE(ours, theirs.get());
  EXPECT_TRUE(hold.claimed());
}

}  // namespace
}  // namespace vantorell_desktop_core::atomic
