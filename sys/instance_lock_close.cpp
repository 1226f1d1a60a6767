#include "sys/instance_lock_close.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace sys {

namespace {

std::atomic<int> g_pending{0};
static_assert(std::atomic<int>::is_always_lock_free);
int g_pipe[2] = {-1, -1};
std::once_flag g_once;
bool g_installed = false;

void onTerminate(int) {
  int savedErrno = errno;
  g_pending.store(1);
  char byte = 1;
  ssize_t n = ::write(g_pipe[1], &byte, 1);  // a full pipe already signals a pending request
  (void)n;
  errno = savedErrno;
}

void install() {
  if (::pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0) return;
  struct sigaction sa {};
  sa.sa_handler = onTerminate;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  g_installed = ::sigaction(SIGTERM, &sa, nullptr) == 0;
}

}  // namespace

bool installCloseRequestHandler() {
  std::call_once(g_once, install);
  return g_installed;
}

bool closeRequestPending() {
  return g_pending.load() != 0;
}

bool takeCloseRequest() {
  // Drain first: a request arriving in between then stays pending rather than being lost.
  if (g_pipe[0] >= 0) {
    char buf[64];
    while (::read(g_pipe[0], buf, sizeof buf) > 0) {
    }
  }
  return g_pending.exchange(0) != 0;
}

int closeRequestFd() {
  return g_installed ? g_pipe[0] : -1;
}

}  // namespace sys
