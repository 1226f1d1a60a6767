/*
 * Turns the simulated bench's plug and unplug events into hot-plug events, picks that source or
 * the udev monitor for the platform, and hands events to the run. The bench source's constructor
 * skips every event already recorded. Each readEvents call drains the timer, carries out the new
 * plug-file lines on the bench, and then reports the bench events after the last sequence it saw.
 * Because the plug-file lines act on the bench first, the events they cause come out in that same
 * call.
 */
#include "app/hotplug_source.h"

#include <fcntl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdlib>

#include "app/sim_mode.h"
#include "app/update_run.h"
#include "base/strings.h"
#include "camlib/host/sim/sim_backend.h"
#include "devsim/bench.h"

using namespace camlib;

namespace app {

namespace {
// At most this much of the plug file is read per look.
constexpr size_t kPlugReadMax = 4096;
}  // namespace

HotplugSource::~HotplugSource() = default;

// Only events with a sequence after the one recorded here are reported later.
BenchHotplugSource::BenchHotplugSource(devsim::Bench& bench, std::string plugFile)
    : bench_(bench), plugFile_(std::move(plugFile)) {
  // What happened before the run started is not news.
  for (const devsim::BenchEvent& e : bench_.eventsSince(0)) sequence_ = e.sequence;
  // Non-blocking, so the draining read in readEvents returns at once when no period has expired.
  // If creation fails, timerFd_ stays -1, and RealEventLoop::watch ignores a negative descriptor.
  timerFd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (timerFd_ >= 0) {
    itimerspec period{};
    // 20 ms gives 20,000,000 ns, within tv_nsec's range. Setting it_value to the interval arms the
    // timer, and it first fires one period from now.
    period.it_interval.tv_nsec = long{kBenchPollMs} * 1000000;
    period.it_value = period.it_interval;
    ::timerfd_settime(timerFd_, 0, &period, nullptr);
  }
}

BenchHotplugSource::~BenchHotplugSource() {
  if (timerFd_ >= 0) ::close(timerFd_);
}

// The file is reopened on each look and read from the saved offset, so only appended bytes are
// seen. At most kPlugReadMax bytes are taken per look; the rest waits for the next look.
void BenchHotplugSource::readPlugFile() {
  if (plugFile_.empty()) return;
  const int fd = ::open(plugFile_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return;
  char buffer[kPlugReadMax];
  const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(plugFileOffset_));
  ::close(fd);
  // End of file or an error: nothing new this look.
  if (n <= 0) return;
  plugFileOffset_ += static_cast<uint64_t>(n);
  // A line without its newline yet stays in partialLine_ until a later look completes it.
  partialLine_.append(buffer, static_cast<size_t>(n));
  size_t end;
  while ((end = partialLine_.find('\n')) != std::string::npos) {
    const std::string line(base::trim(std::string_view(partialLine_).substr(0, end)));
    partialLine_.erase(0, end + 1);
    const size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string verb = line.substr(0, space);
    char* rest = nullptr;
    // For "plug 3", n1 is 3 and the index is 2. Lines with no digits, trailing text ("plug 3x"), 0
    // or a number above the camera count are skipped. An unknown verb with a valid number matches
    // neither branch.
    const long n1 = std::strtol(line.c_str() + space + 1, &rest, 10);
    if (rest == line.c_str() + space + 1 || *rest != '\0' || n1 < 1 ||
        static_cast<size_t>(n1) > bench_.cameraCount()) {
      continue;
    }
    const int index = static_cast<int>(n1 - 1);
    if (verb == "plug") bench_.plug(index);
    if (verb == "unplug") bench_.unplug(index);
  }
}

std::vector<sys::HotplugEvent> BenchHotplugSource::readEvents() {
  if (timerFd_ >= 0) {
    uint64_t expirations = 0;
    // The expiration count is not used; reading only clears the descriptor's readiness.
    [[maybe_unused]] ssize_t n = ::read(timerFd_, &expirations, sizeof expirations);
  }
  readPlugFile();
  std::vector<sys::HotplugEvent> out;
  for (const devsim::BenchEvent& e : bench_.eventsSince(sequence_)) {
    sequence_ = e.sequence;
    out.push_back(
        sys::HotplugEvent{e.plugged ? sys::HotplugAction::Added : sys::HotplugAction::Removed,
                          simhost::SimBackend::nodePath(e.deviceId), e.busPath});
  }
  return out;
}

std::unique_ptr<HotplugSource> makeHotplugSource(Platform& platform, std::string* error) {
  if (platform.isSimulated()) {
    // An unset variable gives an empty path, for which readPlugFile does nothing.
    const char* plugFile = std::getenv(kSimulationPlugVariable);
    return std::make_unique<BenchHotplugSource>(*platform.bench(),
                                                plugFile != nullptr ? plugFile : "");
  }
  auto udev = std::make_unique<UdevHotplugSource>();
  // start fills *error when udev cannot be reached.
  if (!udev->start(error)) return nullptr;
  return udev;
}

void deliverHotplugEvents(const std::vector<sys::HotplugEvent>& events, UpdateRun& run) {
  for (const sys::HotplugEvent& e : events) {
    // Every action other than Added counts as a removal.
    if (e.action == sys::HotplugAction::Added) {
      run.onDeviceArrival();
    } else {
      run.onDeviceRemoval();
    }
  }
}

}  // namespace app
