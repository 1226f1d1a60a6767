#include "app/event_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/real_event_loop.h"

#include "base/clock.h"

namespace {

struct Tick {
  int id;
  int64_t ms;
  bool operator==(const Tick&) const = default;
};

TEST(VirtualEventLoop, FiresPeriodicTimersInTimeOrderUntilStopped) {
  base::VirtualClock clock;
  base::ScopedClock scoped(clock);
  app::VirtualEventLoop loop;
  std::vector<Tick> ticks;
  loop.setTimerHandler([&](int id) {
    ticks.push_back({id, clock.nowMs()});
    if (id == 2) loop.killTimer(2);
    if (ticks.size() == 5) loop.quit(7);
  });
  loop.setTimer(1, 100);
  loop.setTimer(2, 250);
  EXPECT_EQ(loop.runFor(10'000'000), 7);
  EXPECT_EQ(ticks, (std::vector<Tick>{{1, 100}, {1, 200}, {2, 250}, {1, 300}, {1, 400}}));
  EXPECT_TRUE(loop.timerActive(1));
  EXPECT_FALSE(loop.timerActive(2));
}

TEST(VirtualEventLoop, LetsTheWorkerFinishBeforeTimeMovesOn) {
  base::VirtualClock clock;
  base::ScopedClock scoped(clock);
  app::VirtualEventLoop loop;
  std::vector<Tick> ticks;
  loop.setTimerHandler([&](int id) {
    ticks.push_back({id, clock.nowMs()});
    loop.killTimer(id);
  });
  loop.setTimer(1, 100);
  // The worker works for 3 s of clock time and then sets a timer of its own.
  loop.startWorker([&] {
    clock.sleepMs(3000);
    loop.setTimer(2, 50);
  });
  EXPECT_EQ(loop.runFor(10'000'000), std::nullopt);
  // The 100 ms tick comes late, once the worker has ended; the worker's timer after it.
  EXPECT_EQ(ticks, (std::vector<Tick>{{1, 3000}, {2, 3050}}));
}

TEST(VirtualEventLoop, StopsAtTheDeadline) {
  base::VirtualClock clock;
  base::ScopedClock scoped(clock);
  app::VirtualEventLoop loop;
  int ticks = 0;
  loop.setTimerHandler([&](int) { ++ticks; });
  loop.setTimer(1, 100);
  EXPECT_EQ(loop.runFor(1000 * 1000), std::nullopt);
  EXPECT_EQ(ticks, 10);
}

// The tool's own loop under a virtual clock (the simulation's fast mode): it moves the clock to
// its next timer only while no worker runs; while one runs, the worker's waits move the clock and
// the loop fires what they bring due.
TEST(RealEventLoopOnAVirtualClock, TimeMovesOnlyWithTheWorkersWaitsWhileItRuns) {
  base::VirtualClock clock;
  base::ScopedClock scoped(clock);
  app::RealEventLoop loop;
  std::vector<Tick> ticks;
  loop.setTimerHandler([&](int id) {
    ticks.push_back({id, clock.nowMs()});
    if (clock.nowMs() >= 500) loop.quit(3);
  });
  loop.setTimer(1, 100);
  int64_t movedWhileWorking = -1;
  loop.startWorker([&] {
    const int64_t before = clock.nowUs();
    // Work that takes no clock time, long enough for the loop to turn many times.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    movedWhileWorking = clock.nowUs() - before;
    for (int i = 0; i < 3; ++i) clock.sleepMs(100);
  });
  EXPECT_EQ(loop.run(), 3);
  EXPECT_EQ(movedWhileWorking, 0);
  // Ticks while the worker waited came when its waits brought them due (how many depends on
  // when the loop looked); after it ended the loop went on at once, one period at a time.
  ASSERT_GE(ticks.size(), 3u);
  EXPECT_EQ(ticks[ticks.size() - 2], (Tick{1, 400}));
  EXPECT_EQ(ticks.back(), (Tick{1, 500}));
  for (size_t i = 1; i < ticks.size(); ++i) EXPECT_LT(ticks[i - 1].ms, ticks[i].ms);
}

TEST(RealEventLoopOnAVirtualClock, PeriodicLooksAndTimersComeInTimeOrder) {
  base::VirtualClock clock;
  base::ScopedClock scoped(clock);
  app::RealEventLoop loop;
  std::vector<std::string> seen;
  loop.setTimerHandler([&](int) { seen.push_back("timer " + std::to_string(clock.nowMs())); });
  loop.every(20, [&] {
    seen.push_back("look " + std::to_string(clock.nowMs()));
    if (clock.nowMs() == 60) loop.killTimer(1);
    if (clock.nowMs() == 100) loop.quit(0);
  });
  loop.setTimer(1, 50);
  EXPECT_EQ(loop.run(), 0);
  // Without a timer the looks keep their period (at the pace of real time, not faster).
  EXPECT_EQ(seen, (std::vector<std::string>{"look 20", "look 40", "timer 50", "look 60", "look 80",
                                            "look 100"}));
}

}  // namespace
