// The run's timers on the Qt event loop, and the worker's calls reaching the window's thread.
#include "app/ui/qt_event_loop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QWidget>
#include <thread>
#include <vector>

#include "app/ui/thread_handoff.h"
#include "base/clock.h"

namespace {

class QtEventLoopTest : public ::testing::Test {
 protected:
  base::VirtualClock clock_;
  base::ScopedClock scoped_{clock_};
};

TEST_F(QtEventLoopTest, TimersSetByTheWorkerFireInTimeOrderOnTheGuiThread) {
  ui::QtEventLoop loop;
  struct Tick {
    int id;
    int64_t atMs;
    bool guiThread;
  };
  std::vector<Tick> ticks;
  const int64_t start = clock_.nowUs();
  loop.setTimerHandler([&](int id) {
    ticks.push_back({id, (clock_.nowUs() - start) / 1000,
                     QThread::currentThread() == QCoreApplication::instance()->thread()});
    if (id == 1000) {
      loop.killTimer(1000);
      loop.killTimer(999);
      loop.quit(7);
    }
  });
  loop.startWorker([&] {
    loop.setTimer(999, 100);
    loop.setTimer(1000, 250);
  });
  loop.joinWorker();
  EXPECT_EQ(loop.run(), 7);
  ASSERT_EQ(ticks.size(), 3u);
  EXPECT_EQ(ticks[0].id, 999);
  EXPECT_EQ(ticks[0].atMs, 100);
  EXPECT_EQ(ticks[1].id, 999);
  EXPECT_EQ(ticks[1].atMs, 200);
  EXPECT_EQ(ticks[2].id, 1000);
  EXPECT_EQ(ticks[2].atMs, 250);
  for (const Tick& t : ticks) EXPECT_TRUE(t.guiThread);
}

TEST_F(QtEventLoopTest, SettingARunningTimerRestartsIt) {
  ui::QtEventLoop loop;
  std::vector<int64_t> at;
  const int64_t start = clock_.nowUs();
  loop.setTimerHandler([&](int id) {
    at.push_back((clock_.nowUs() - start) / 1000);
    if (id == 1001) loop.quit(0);
  });
  loop.setTimer(1001, 1000);
  clock_.passUs(600'000);
  loop.setTimer(1001, 1000);
  EXPECT_EQ(loop.run(), 0);
  EXPECT_EQ(at, std::vector<int64_t>{1600});
}

// The worker hands progress to the window while the window's thread is busy joining it: the
// worker never waits for the window, and the window sees every call in order afterwards.
TEST(ThreadHandoffTest, TheWorkerNeverWaitsForTheWindowThread) {
  QWidget window;
  ui::ThreadHandoff handoff(window);
  std::vector<int> seen;
  std::thread worker([&] {
    for (int i = 0; i < 10000; ++i) handoff.run([&seen, i] { seen.push_back(i); });
  });
  worker.join();  // the window's thread blocks here; no call has run yet
  EXPECT_TRUE(seen.empty());
  // A call made on the window's thread runs after the worker's.
  handoff.run([&seen] { seen.push_back(-1); });
  ASSERT_EQ(seen.size(), 10001u);
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(seen[static_cast<size_t>(i)], i);
  EXPECT_EQ(seen.back(), -1);
  // The queued wake-up finds nothing left to do.
  QCoreApplication::processEvents();
  EXPECT_EQ(seen.size(), 10001u);
}

TEST(ThreadHandoffTest, QueuedCallsRunOnTheWindowLoop) {
  QWidget window;
  ui::ThreadHandoff handoff(window);
  int value = 0;
  std::thread worker([&] { handoff.run([&value] { value = 42; }); });
  worker.join();
  EXPECT_EQ(value, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(value, 42);
}

}  // namespace
