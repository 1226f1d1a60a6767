// The event loop of the tool without a window toolkit: timers on the process clock (the real
// clock in the product), woken by an event descriptor when a timer is set from the worker, and
// watched descriptors (the instance lock's close request, the hot-plug monitor) with their
// handlers.
#pragma once

#include <functional>
#include <vector>

#include "app/event_loop.h"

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

  // Runs until quit; returns the code.
  int run();

 protected:
  void wake() override;

 private:
  int wakeFd_ = -1;
  struct Watch {
    int fd = -1;
    std::function<void()> handler;
  };
  std::vector<Watch> watches_;
};

}  // namespace app
