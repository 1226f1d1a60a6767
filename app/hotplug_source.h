// Where the run hears of video devices arriving and leaving: the udev monitor on a real system,
// the bench's plug and unplug events in the simulation mode. Both offer a descriptor for the
// event loop to watch (a socket notifier in the window, poll(2) without it) and a call that takes
// the pending events without blocking; deliverHotplugEvents hands them to the run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sys/hotplug.h"

namespace devsim {
class Bench;
}

namespace app {

class Platform;
class UpdateRun;

// The variable that names the simulation's plug file: lines "plug N" and "unplug N" appended to
// it plug or unplug camera N of the bench (N from 1, in the order of the bench file's cameras).
inline constexpr char kSimulationPlugVariable[] = "TARNWICK_SIM_PLUG";
// How often the simulation looks at its bench and its plug file: often enough that a camera
// leaving the bus while it is reset inside a download is heard while the run is still active
// (the worker waits 100 ms after the reset), as udev's events are.
inline constexpr uint32_t kBenchPollMs = 20;

class HotplugSource {
 public:
  virtual ~HotplugSource();
  // The descriptor to watch; readable when events may be pending.
  virtual int fd() const = 0;
  // A source that has to be looked at on a period (milliseconds of the process clock) rather
  // than when its descriptor is readable; 0 for one that its descriptor wakes.
  virtual uint32_t lookEveryMs() const { return 0; }
  virtual std::vector<sys::HotplugEvent> readEvents() = 0;
};

class UdevHotplugSource final : public HotplugSource {
 public:
  // False with the reason when udev cannot be reached.
  bool start(std::string* error) { return monitor_.start(error); }
  int fd() const override { return monitor_.fd(); }
  std::vector<sys::HotplugEvent> readEvents() override { return monitor_.readEvents(); }

 private:
  sys::HotplugMonitor monitor_;
};

// The bench's events after the moment the source was made, as the node and bus path the
// simulated platform shows. A periodic timer descriptor makes the window look (real time); the
// window-less loop looks on its own clock every kBenchPollMs instead, so that under a virtual
// clock the bench's events arrive in their time order. Each look also carries out the new lines
// of the plug file (when one is named).
class BenchHotplugSource final : public HotplugSource {
 public:
  BenchHotplugSource(devsim::Bench& bench, std::string plugFile);
  ~BenchHotplugSource() override;
  BenchHotplugSource(const BenchHotplugSource&) = delete;
  BenchHotplugSource& operator=(const BenchHotplugSource&) = delete;

  int fd() const override { return timerFd_; }
  uint32_t lookEveryMs() const override { return kBenchPollMs; }
  std::vector<sys::HotplugEvent> readEvents() override;

 private:
  void readPlugFile();

  devsim::Bench& bench_;
  std::string plugFile_;
  uint64_t plugFileOffset_ = 0;
  std::string partialLine_;
  uint64_t sequence_ = 0;
  int timerFd_ = -1;
};

// The source for the platform: the bench's in the simulation mode, else the udev monitor.
// nullptr with the reason in *error when neither can be used; the run then does not react to
// plugging.
std::unique_ptr<HotplugSource> makeHotplugSource(Platform& platform, std::string* error);

// Arrivals and removals go to the run, in order.
void deliverHotplugEvents(const std::vector<sys::HotplugEvent>& events, UpdateRun& run);

}  // namespace app
