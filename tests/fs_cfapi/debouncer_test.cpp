/*
 * Checks when a debouncer hands a touched path to its callback: after a full quiet period, or at
 * once when hurried. The callback only counts, so each turn shows as a number.
 */
#include "fs_cfapi/watch/debouncer.h"

#include <gmock/gmock.h>

#include "support/test_clock.h"

namespace vantorell_desktop_fs_cfapi::watch {
namespace {

/// A path whose turn has come. The alarm rings into nothing, so each turn is taken by hand.
class Debouncing : public testing::Test {
 protected:
  Debouncing() {
    debouncer.touch(path);
    clock.advance(kQuietPeriod);
  }

  support::TestClock clock;
  base::Runtime runtime{clock};
  Alarm alarm{runtime, [] {}};
  Debouncer debouncer{alarm};
  const Path path = "/mount/a.txt";
  int classified = 0;
  const std::function<void()> classify = [&] { ++classified; };
};

TEST_F(Debouncing, APathTouchedAgainAsItsTurnCameWaitsOutAWholeQuietPeriod) {
  // Restarts the quiet period, so the turn that had come is passed over and the path stays
  // counted.
  debouncer.touch(path);
  debouncer.debounce(path, classify);
  EXPECT_EQ(classified, 0);
  EXPECT_EQ(debouncer.count(), 1U);

  clock.advance(kQuietPeriod);
  debouncer.debounce(path, classify);
  EXPECT_EQ(classified, 1);
  EXPECT_EQ(debouncer.count(), 0U);
}

TEST_F(Debouncing, HurryingTakesAPathAtOnceAndATouchMeanwhileKeepsItWaiting) {
  debouncer.touch(path);
  debouncer.hurry(path, [&] {
    ++classified;
    // Comes while the path is being taken. It must outlast that, with a quiet period counted from
    // now.
    debouncer.touch(path);
  });
  EXPECT_EQ(classified, 1);
  ASSERT_TRUE(debouncer.next());
  EXPECT_EQ(debouncer.next()->quiet_at, clock.now() + kQuietPeriod);

  debouncer.hurry("/mount/never touched", classify);
  EXPECT_EQ(classified, 1);
}

}  // namespace
}  // namespace vantorell_desktop_fs_cfapi::watch
