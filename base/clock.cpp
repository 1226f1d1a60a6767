#include "base/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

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

void RealClock::sleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void RealClock::passUs(int64_t us) {
  if (us > 0) std::this_thread::sleep_for(std::chrono::microseconds(us));
}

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
