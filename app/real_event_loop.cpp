#include "app/real_event_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "base/clock.h"

namespace app {

namespace {

constexpr int64_t kNever = INT64_MAX;
// While the worker runs under a virtual clock, the loop looks this often (milliseconds of real
// time) for timers that the worker's waits have brought due.
constexpr int kWorkerPollMs = 1;

int timeoutFor(int64_t waitUs) {
  return waitUs <= 0 ? 0 : static_cast<int>(std::min<int64_t>((waitUs + 999) / 1000, INT_MAX));
}

}  // namespace

RealEventLoop::RealEventLoop() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

RealEventLoop::~RealEventLoop() {
  joinWorker();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void RealEventLoop::watch(int fd, std::function<void()> handler) {
  if (fd >= 0) watches_.push_back(Watch{fd, std::move(handler)});
}

void RealEventLoop::every(uint32_t periodMs, std::function<void()> handler) {
  const int64_t period = std::max<int64_t>(1, int64_t{periodMs}) * 1000;
  looks_.push_back(Look{period, base::clock().nowUs() + period, std::move(handler)});
}

void RealEventLoop::wake() {
  if (wakeFd_ < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

int64_t RealEventLoop::nextLookUs() const {
  int64_t next = kNever;
  for (const Look& look : looks_) next = std::min(next, look.dueUs);
  return next;
}

void RealEventLoop::runDueLooks(int64_t nowUs) {
  for (Look& look : looks_) {
    if (look.dueUs > nowUs) continue;
    look.dueUs = nowUs + look.periodUs;
    look.handler();
  }
}

int RealEventLoop::realTimeout(base::Clock& clock) const {
  int64_t next = nextLookUs();
  if (const std::optional<Due> timer = earliest()) next = std::min(next, timer->dueUs);
  return next == kNever ? -1 : timeoutFor(next - clock.nowUs());
}

int RealEventLoop::virtualTimeout(base::Clock& clock, int64_t* idleStepUs) {
  *idleStepUs = 0;
  const int64_t now = clock.nowUs();
  const std::optional<Due> timer = earliest();
  const int64_t look = nextLookUs();
  const int64_t next = std::min(timer ? timer->dueUs : kNever, look);
  if (next <= now) return 0;
  // The worker's waits move the clock; the loop must not run ahead of them.
  if (workerRunning()) return kWorkerPollMs;
  if (timer) {
    clock.passUs(next - now);
    return 0;
  }
  if (look == kNever) return -1;
  *idleStepUs = look - now;
  return timeoutFor(look - now);
}

int RealEventLoop::run() {
  base::Clock& clock = base::clock();
  const bool virtualTime = dynamic_cast<base::VirtualClock*>(&clock) != nullptr;
  for (;;) {
    if (auto code = quitCode()) return *code;
    int64_t idleStepUs = 0;
    const int timeoutMs = virtualTime ? virtualTimeout(clock, &idleStepUs) : realTimeout(clock);
    std::vector<pollfd> fds{{wakeFd_, POLLIN, 0}};
    for (const Watch& w : watches_) fds.push_back({w.fd, POLLIN, 0});
    const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
    if (ready < 0 && errno != EINTR) return -1;
    // An idle run under a virtual clock: the time it waited passes on the clock too.
    if (ready == 0 && idleStepUs > 0) clock.passUs(idleStepUs);
    if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
      uint64_t drained = 0;
      [[maybe_unused]] ssize_t n = ::read(wakeFd_, &drained, sizeof drained);
    }
    for (size_t i = 0; ready > 0 && i < watches_.size(); ++i) {
      if ((fds[i + 1].revents & POLLIN) != 0 && watches_[i].handler) watches_[i].handler();
    }
    if (auto code = quitCode()) return *code;
    const int64_t now = clock.nowUs();
    runDueLooks(now);
    // Every timer that has come due fires once, earliest first.
    for (;;) {
      auto next = earliest();
      if (!next || next->dueUs > now || quitCode()) break;
      fire(next->id, clock.nowUs());
    }
  }
}

}  // namespace app
