#include "app/event_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
