#include "platform/clock.h"

#include <gtest/gtest.h>

namespace vardis {
namespace {

// A clock the test moves by hand.
std::int64_t fake_now = 0;
std::int64_t fake_clock() { return fake_now; }

TEST(Stopwatch, LeavesPausesOut) {
  fake_now = 1000;
  Stopwatch watch(fake_clock);
  fake_now = 1300;
  EXPECT_EQ(watch.elapsed_ms(), 300);
  {
    const PauseScope question(&watch);
    fake_now = 9300;
    EXPECT_EQ(watch.elapsed_ms(), 300) << "a pause in progress does not count";
    {
      const PauseScope second_box(&watch);  // nested: one pause, not two
      fake_now = 9500;
    }
    fake_now = 9800;
    EXPECT_EQ(watch.elapsed_ms(), 300);
  }
  fake_now = 9850;
  EXPECT_EQ(watch.elapsed_ms(), 350);
  EXPECT_EQ(watch.paused_ms(), 8500);
  EXPECT_EQ(watch.start_tick(), 1000);
}

TEST(Stopwatch, NoWatchNoPause) {
  const PauseScope nothing(nullptr);  // idle: nothing to pause, nothing breaks
}

}  // namespace
}  // namespace vardis
