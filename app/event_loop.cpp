/*
 * Keeps periodic timers in a map by id, each with its period, its next due time and a stamp of
 * when it was set; every change takes the mutex, then calls wake. One worker thread at a time runs
 * a body, joined before the next starts and on destruction. The virtual loop drives time itself:
 * it joins the worker, advances the clock to the earliest timer and fires it.
 */
#include "app/event_loop.h"

#include "base/clock.h"

namespace app {

EventLoop::~EventLoop() {
  joinWorker();
}

void EventLoop::setTimer(int id, uint32_t periodMs) {
  {
    std::lock_guard lock(mutex_);
    // Widened before multiplying, so even the largest 32-bit period cannot overflow.
    const int64_t period = int64_t{periodMs} * 1000;
    // Setting an existing id again gives it a fresh stamp, so it ties after timers set earlier for
    // the same time.
    timers_[id] = Timer{period, base::clock().nowUs() + period, nextOrder_++};
  }
  wake();
}

void EventLoop::killTimer(int id) {
  {
    std::lock_guard lock(mutex_);
    timers_.erase(id);
  }
  wake();
}

bool EventLoop::timerActive(int id) const {
  std::lock_guard lock(mutex_);
  return timers_.count(id) != 0;
}

void EventLoop::startWorker(std::function<void()> body) {
  std::lock_guard lock(workerMutex_);
  if (worker_.joinable()) worker_.join();
  workerRunning_ = true;
  worker_ = std::thread([this, body = std::move(body)] {
    body();
    workerRunning_ = false;
    wake();
  });
}

void EventLoop::joinWorker() {
  std::lock_guard lock(workerMutex_);
  // A worker calling this on its own thread is not joined, since a thread cannot join itself.
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

void EventLoop::quit(int code) {
  {
    std::lock_guard lock(mutex_);
    // Only the first quit code is kept; later calls only wake the loop.
    if (!quit_) quit_ = code;
  }
  wake();
}

std::optional<int> EventLoop::quitCode() const {
  std::lock_guard lock(mutex_);
  return quit_;
}

std::optional<EventLoop::Due> EventLoop::earliest() const {
  std::lock_guard lock(mutex_);
  std::optional<Due> best;
  uint64_t bestOrder = 0;
  for (const auto& [id, t] : timers_) {
    if (!best || t.dueUs < best->dueUs || (t.dueUs == best->dueUs && t.order < bestOrder)) {
      best = Due{id, t.dueUs};
      bestOrder = t.order;
    }
  }
  return best;
}

void EventLoop::fire(int id, int64_t nowUs) {
  {
    std::lock_guard lock(mutex_);
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    // Ticks missed while the loop was busy are not delivered one by one: one tick, and the next
    // one period later.
    it->second.dueUs = nowUs + it->second.periodUs;
  }
  if (handler_) handler_(id);
}

VirtualEventLoop::~VirtualEventLoop() {
  joinWorker();
}

std::optional<int> VirtualEventLoop::runFor(int64_t limitUs) {
  base::Clock& clock = base::clock();
  const int64_t deadline = clock.nowUs() + limitUs;
  for (;;) {
    if (auto code = quitCode()) return code;
    // Joining first lets the worker's timers and quit take effect before time advances.
    joinWorker();
    if (auto code = quitCode()) return code;
    const std::optional<Due> next = earliest();
    if (!next || next->dueUs > deadline) return std::nullopt;
    const int64_t now = clock.nowUs();
    // The clock only moves forward; an overdue timer fires at the current time.
    if (next->dueUs > now) clock.passUs(next->dueUs - now);
    fire(next->id, clock.nowUs());
  }
}

}  // namespace app
