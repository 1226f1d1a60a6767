#include "base/clock.h"

#include <gtest/gtest.h>

// A VirtualClock installed by ScopedClock becomes base::clock(): its sleeps advance time at once
// and are recorded, and leaving the scope brings back a RealClock.
TEST(VirtualClock, SleepsAdvanceInstantlyAndAreRecorded) {
  base::VirtualClock vc;
  base::ScopedClock scoped(vc);
  base::clock().sleepMs(2000);
  base::clock().passUs(500);
  base::clock().sleepMs(20);
  // 2000 ms + 500 µs + 20 ms gives 2020500 µs. passUs moves time forward but is not recorded as a
  // wait.
  EXPECT_EQ(vc.nowUs(), 2020500);
  EXPECT_EQ(vc.waits(), (std::vector<uint32_t>{2000, 20}));
  EXPECT_EQ(vc.totalWaitMs(), 2020u);
}

TEST(VirtualClock, ProcessClockFallsBackToRealClock) {
  { base::VirtualClock vc; base::ScopedClock scoped(vc); EXPECT_EQ(&base::clock(), &vc); }
  EXPECT_NE(dynamic_cast<base::RealClock*>(&base::clock()), nullptr);
}
