// The event loop of the tool without a window toolkit: timers on the process clock (the real
// clock in the product), woken by an event descriptor when a timer is set from the worker,
// watched descriptors (the instance lock's close request, the hot-plug monitor) with their
// handlers, and periodic looks (the simulated bench's plug events).
//
// Under a virtual clock (the simulation's fast mode, tests) the loop does not wait for its
// timers: while no worker runs, the clock moves at once to the next timer; while the worker runs,
// only the worker's own waits move the clock, and the loop fires the timers they bring due. With
// no timer set, the periodic looks keep pace with real time, so an idle run waiting for a camera
// neither spins nor races ahead of the person plugging it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "app/event_loop.h"

namespace base {
class Clock;
}

namespace app {

class RealEventLoop final : public EventLoop {
 public:
  RealEventLoop();
  ~RealEventLoop() override;
  RealEventLoop(const RealEventLoop&) = delete;
  RealEventLoop& operator=(const RealEventLoop&) = delete;

  // A descriptor to watch (any number); the handler runs on the loop's thread whenever it is
  // readable. A negative descriptor is ignored.
  void watch(int fd, std::function<void()> handler);
  // A handler to run on the loop's thread every periodMs of clock time (the first run one
  // period from now), apart from the numbered timers.
  void every(uint32_t periodMs, std::function<void()> handler);

  // Runs until quit; returns the code.
  int run();

 protected:
  void wake() override;

 private:
  struct Look {
    int64_t periodUs = 0;
    int64_t dueUs = 0;
    std::function<void()> handler;
  };
  // The poll timeout before the next turn, in milliseconds (-1: until a descriptor is ready).
  int realTimeout(base::Clock& clock) const;
  // The same under a virtual clock, which it moves forward where the loop would wait. Sets
  // *idleStepUs to the time to pass when the poll times out (an idle run's pace).
  int virtualTimeout(base::Clock& clock, int64_t* idleStepUs);
  int64_t nextLookUs() const;
  void runDueLooks(int64_t nowUs);

  int wakeFd_ = -1;
  struct Watch {
    int fd = -1;
    std::function<void()> handler;
  };
  std::vector<Watch> watches_;
  std::vector<Look> looks_;
};

}  // namespace app
