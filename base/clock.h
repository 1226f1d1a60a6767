// Time seam. Every wait of the system goes through the process clock: the real clock in the
// product, a virtual clock in tests and benchmarks that advances instantly and records waits.
#pragma once

#include <cstdint>
#include <ctime>
#include <mutex>
#include <vector>

namespace base {

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time in microseconds.
  virtual int64_t nowUs() = 0;
  // Wall-clock time in microseconds since the Unix epoch (for log times and dates).
  virtual int64_t wallUs() = 0;
  // A wait of the system (the fixed sleeps of the update procedures).
  virtual void sleepMs(uint32_t ms) = 0;
  // Time that passes while something else works (a device busy with a transfer). The real
  // clock lets it pass; the virtual clock moves forward without recording a wait.
  virtual void passUs(int64_t us) = 0;

  int64_t nowMs() { return nowUs() / 1000; }
};

class RealClock final : public Clock {
 public:
  int64_t nowUs() override;
  int64_t wallUs() override;
  void sleepMs(uint32_t ms) override;
  void passUs(int64_t us) override;
};

// Deterministic clock: sleeps return at once, move time forward and are recorded in order.
class VirtualClock final : public Clock {
 public:
  // The wall clock starts at the given time (default 2026-01-01 00:00:00 UTC).
  explicit VirtualClock(int64_t wallStartUs = 1767225600LL * 1000000);
  int64_t nowUs() override;
  int64_t wallUs() override;
  void sleepMs(uint32_t ms) override;
  void passUs(int64_t us) override;

  std::vector<uint32_t> waits() const;  // every sleepMs, in call order
  uint64_t totalWaitMs() const;
  void clearWaits();

 private:
  mutable std::mutex mutex_;
  int64_t nowUs_ = 0;
  int64_t wallStartUs_;
  std::vector<uint32_t> waits_;
};

// The process clock (a RealClock unless a test installed another).
Clock& clock();
// Installs a clock for the process; nullptr restores the real clock. The caller keeps ownership.
void setClock(Clock* clock);

// Installs a clock for the lifetime of the object.
class ScopedClock {
 public:
  explicit ScopedClock(Clock& c) { setClock(&c); }
  ~ScopedClock() { setClock(nullptr); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

// Local broken-down time and the millisecond part of a wall-clock time.
struct LocalTime {
  std::tm tm{};
  unsigned milliseconds = 0;
};
LocalTime localTime(int64_t wallUs);

}  // namespace base
