#include "base/clock.h"

#include <time.h>

#include <atomic>
#include <cerrno>
#include <chrono>

namespace base {

int64_t RealClock::nowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t RealClock::wallUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

namespace {

// The simulated device's time on the real clock (passUs) keeps a schedule per thread: a wait
// ends at a deadline (sleep until, not sleep for), and the time a wait overran its deadline (the
// scheduler's wake-up latency, often as long as a short wait itself, or a moment without a free
// processor) is taken from the next ones. So thousands of short waits in a row (transfer
// latencies, SPI bytes, busy polls) last their sum, not their sum plus an overrun each, while
// work done between two waits still counts in full. The device's own state follows the clock
// (a busy flash stays busy until its time has passed), so a shortened wait never makes it
// faster than its model. The tool's own waits (sleepMs) are not shortened: a camera may need
// every millisecond of them; each one starts the schedule afresh.
struct WaitSchedule {
  int64_t deadlineUs = 0;  // where the last wait should have ended (0: no wait yet)
  int64_t wokeUs = 0;      // where it did
};
thread_local WaitSchedule t_schedule;

// An overrun larger than this is not made up (the process was stopped): the device's pure delays
// would otherwise vanish for a long stretch.
constexpr int64_t kMaxCarriedOverrunUs = 1'000'000;

void sleepUntil(int64_t deadlineUs) {
  timespec at{};
  at.tv_sec = static_cast<time_t>(deadlineUs / 1000000);
  at.tv_nsec = static_cast<long>(deadlineUs % 1000000) * 1000;
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

void waitScheduled(RealClock& clock, int64_t us) {
  if (us <= 0) return;
  WaitSchedule& s = t_schedule;
  int64_t start = clock.nowUs();
  const int64_t overrun = s.wokeUs - s.deadlineUs;
  if (s.deadlineUs != 0 && overrun > 0 && overrun <= kMaxCarriedOverrunUs) start -= overrun;
  s.deadlineUs = start + us;
  if (s.deadlineUs > clock.nowUs()) sleepUntil(s.deadlineUs);
  s.wokeUs = clock.nowUs();
}

}  // namespace

void RealClock::sleepMs(uint32_t ms) {
  t_schedule = WaitSchedule{};
  sleepUntil(nowUs() + int64_t{ms} * 1000);
}

void RealClock::passUs(int64_t us) { waitScheduled(*this, us); }

VirtualClock::VirtualClock(int64_t wallStartUs) : wallStartUs_(wallStartUs) {}

int64_t VirtualClock::nowUs() {
  std::lock_guard<std::mutex> lock(mutex_);
  return nowUs_;
}

int64_t VirtualClock::wallUs() {
  std::lock_guard<std::mutex> lock(mutex_);
  return wallStartUs_ + nowUs_;
}

void VirtualClock::sleepMs(uint32_t ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  nowUs_ += static_cast<int64_t>(ms) * 1000;
  waits_.push_back(ms);
}

void VirtualClock::passUs(int64_t us) {
  if (us <= 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  nowUs_ += us;
}

std::vector<uint32_t> VirtualClock::waits() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waits_;
}

uint64_t VirtualClock::totalWaitMs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  uint64_t total = 0;
  for (uint32_t w : waits_) total += w;
  return total;
}

void VirtualClock::clearWaits() {
  std::lock_guard<std::mutex> lock(mutex_);
  waits_.clear();
}

namespace {
RealClock& realClock() {
  static RealClock real;
  return real;
}
std::atomic<Clock*> current{nullptr};
}  // namespace

Clock& clock() {
  Clock* c = current.load(std::memory_order_acquire);
  return c ? *c : realClock();
}

void setClock(Clock* c) { current.store(c, std::memory_order_release); }

LocalTime localTime(int64_t wallUs) {
  LocalTime out;
  std::time_t seconds = static_cast<std::time_t>(wallUs / 1000000);
  localtime_r(&seconds, &out.tm);
  out.milliseconds = static_cast<unsigned>((wallUs / 1000) % 1000);
  return out;
}

}  // namespace base
