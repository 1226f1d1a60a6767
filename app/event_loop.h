// The event-loop seam of the run: the window timers (periodic, identified by number, set and
// stopped from any thread, handled on the loop's thread) and the one download worker thread.
// The product runs a loop on the real clock (RealEventLoop, or the window toolkit's); tests run
// VirtualEventLoop, which fires the timers in time order on the virtual clock and lets the
// worker finish before time moves on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace app {

class EventLoop {
 public:
  using TimerHandler = std::function<void(int timerId)>;

  virtual ~EventLoop();

  // The handler of every timer; set before the loop runs.
  void setTimerHandler(TimerHandler handler) { handler_ = std::move(handler); }

  // Starts a periodic timer, or restarts it with the new period (any thread). The first tick
  // comes one period from now.
  void setTimer(int id, uint32_t periodMs);
  // Stops a timer (any thread); nothing when it does not run.
  void killTimer(int id);
  bool timerActive(int id) const;

  // Runs the body on a new worker thread; a previous worker is joined first.
  void startWorker(std::function<void()> body);
  // Waits until the worker has ended (returns at once when there is none).
  void joinWorker();
  // True from startWorker until the worker's body has returned (any thread).
  bool workerRunning() const { return workerRunning_.load(); }

  // Ends run() with the code at the next opportunity (any thread).
  void quit(int code);
  std::optional<int> quitCode() const;

 protected:
  struct Due {
    int id = 0;
    int64_t dueUs = 0;
  };
  // The earliest timer, ties in the order the timers were set.
  std::optional<Due> earliest() const;
  // Fires a timer that is due at nowUs: schedules its next tick and calls the handler.
  void fire(int id, int64_t nowUs);
  // Called when a timer is set or stopped, or quit is asked, from any thread.
  virtual void wake() {}

  mutable std::mutex mutex_;

 private:
  struct Timer {
    int64_t periodUs = 0;
    int64_t dueUs = 0;
    uint64_t order = 0;
  };
  std::map<int, Timer> timers_;
  uint64_t nextOrder_ = 0;
  std::optional<int> quit_;
  TimerHandler handler_;
  std::thread worker_;
  std::mutex workerMutex_;
  std::atomic<bool> workerRunning_{false};
};

// The deterministic loop of the tests: before every timer the worker (if any) is joined; then
// the clock moves to the earliest timer's time and the timer fires.
class VirtualEventLoop final : public EventLoop {
 public:
  ~VirtualEventLoop() override;
  // Runs until quit or until no timer is due before the deadline (clock time, microseconds
  // from now). Returns the quit code, or nothing when the run stopped without one.
  std::optional<int> runFor(int64_t limitUs);
};

}  // namespace app
