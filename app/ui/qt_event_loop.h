// The run's event loop in the window: the numbered timers run on the GUI thread through one
// precise Qt timer set to the earliest due timer, and setting or stopping a timer from the
// worker reaches the GUI thread as a queued call (never a wait). The timer rules are those of
// EventLoop. Under a virtual clock (tests) the time to the next timer passes at once.
#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>

#include "app/event_loop.h"

namespace ui {

class QtEventLoop final : public app::EventLoop {
 public:
  // Lives on the calling thread, which must run the Qt event loop.
  QtEventLoop();
  ~QtEventLoop() override;
  QtEventLoop(const QtEventLoop&) = delete;
  QtEventLoop& operator=(const QtEventLoop&) = delete;

  // Runs the application's event loop until quit; returns the code.
  int run();

 protected:
  void wake() override;

 private:
  void reschedule();
  void onTimeout();

  QObject context_;
  QTimer timer_;
  std::atomic<bool> wakePosted_{false};
  bool running_ = false;
};

}  // namespace ui
