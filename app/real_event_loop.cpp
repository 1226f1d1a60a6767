#include "app/real_event_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>

#include "base/clock.h"

namespace app {

RealEventLoop::RealEventLoop() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

RealEventLoop::~RealEventLoop() {
  joinWorker();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void RealEventLoop::watch(int fd, std::function<void()> handler) {
  if (fd >= 0) watches_.push_back(Watch{fd, std::move(handler)});
}

void RealEventLoop::wake() {
  if (wakeFd_ < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

int RealEventLoop::run() {
  base::Clock& clock = base::clock();
  // The loop waits on the process clock: real time in the product; under a virtual clock (a
  // test) the time to the next timer passes at once and only the descriptors are polled.
  const bool virtualTime = dynamic_cast<base::VirtualClock*>(&clock) != nullptr;
  for (;;) {
    if (auto code = quitCode()) return *code;
    int timeoutMs = -1;
    if (auto next = earliest()) {
      const int64_t waitUs = next->dueUs - clock.nowUs();
      if (virtualTime) {
        if (waitUs > 0) clock.passUs(waitUs);
        timeoutMs = 0;
      } else {
        timeoutMs =
            waitUs <= 0 ? 0 : static_cast<int>(std::min<int64_t>((waitUs + 999) / 1000, INT_MAX));
      }
    }
    std::vector<pollfd> fds{{wakeFd_, POLLIN, 0}};
    for (const Watch& w : watches_) fds.push_back({w.fd, POLLIN, 0});
    const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
    if (ready < 0 && errno != EINTR) return -1;
    if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
      uint64_t drained = 0;
      [[maybe_unused]] ssize_t n = ::read(wakeFd_, &drained, sizeof drained);
    }
    for (size_t i = 0; ready > 0 && i < watches_.size(); ++i) {
      if ((fds[i + 1].revents & POLLIN) != 0 && watches_[i].handler) watches_[i].handler();
    }
    if (auto code = quitCode()) return *code;
    // Every timer that has come due fires once, earliest first.
    const int64_t now = clock.nowUs();
    for (;;) {
      auto next = earliest();
      if (!next || next->dueUs > now) break;
      fire(next->id, clock.nowUs());
      if (quitCode()) break;
    }
  }
}

}  // namespace app
