#include "sys/instance_lock_close.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

namespace sys {

namespace {

std::atomic<int> g_pending{0};
std::atomic<int> g_signal{0};  // the signal of the pending request
std::atomic<int> g_flashWrites{0};
std::atomic<int> g_graceMs{kCloseRequestGraceMs};
static_assert(std::atomic<int>::is_always_lock_free);
int g_pipe[2] = {-1, -1};
int g_watchPipe[2] = {-1, -1};
std::mutex g_installMutex;
bool g_installed = false;
pid_t g_watchingProcess = 0;  // the process whose watchdog runs (a forked child starts its own)

void onTerminate(int sig) {
  int savedErrno = errno;
  g_signal.store(sig);
  g_pending.store(1);
  char byte = 1;
  ssize_t n = ::write(g_pipe[1], &byte, 1);  // a full pipe already signals a pending request
  n = ::write(g_watchPipe[1], &byte, 1);
  (void)n;
  errno = savedErrno;
}

// Ends the process as the signal's default action would: a caller sees it ended by the signal.
[[noreturn]] void endBySignal(int sig) {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  ::sigaction(sig, &sa, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::kill(::getpid(), sig);
  ::_exit(128 + sig);  // not reached for SIGTERM and SIGHUP
}

// Waits for requests; one still pending after the grace time, outside a flash write, ends the
// process. The wait is on real time: it is a safety net for a process that is stuck, not a step
// of the run.
void watch() {
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, nullptr);  // the handlers run on the other threads
  for (;;) {
    char buf[64];
    const ssize_t n = ::read(g_watchPipe[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(g_graceMs.load());
    while (g_pending.load() != 0) {
      if (std::chrono::steady_clock::now() >= deadline && g_flashWrites.load() == 0)
        endBySignal(g_signal.load() != 0 ? g_signal.load() : SIGTERM);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
}

void install() {
  if (::pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0) return;
  if (::pipe2(g_watchPipe, O_CLOEXEC) != 0) return;
  ::fcntl(g_watchPipe[1], F_SETFL, O_NONBLOCK);
  struct sigaction sa {};
  sa.sa_handler = onTerminate;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  g_installed = ::sigaction(SIGTERM, &sa, nullptr) == 0;
  // A process started with hang-ups ignored (nohup, a station's camera run) keeps them ignored.
  struct sigaction old {};
  if (::sigaction(SIGHUP, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
    ::sigaction(SIGHUP, &sa, nullptr);
}

}  // namespace

bool installCloseRequestHandler() {
  std::lock_guard lock(g_installMutex);
  static bool tried = false;
  if (!tried) {
    tried = true;
    install();
  }
  if (g_installed && g_watchingProcess != ::getpid()) {
    if (g_watchingProcess != 0) {
      // A forked child: the pipes it inherited are shared with its parent, whose loop and
      // watchdog would take its requests. It gets pipes of its own.
      int request[2];
      int watch[2];
      if (::pipe2(request, O_NONBLOCK | O_CLOEXEC) != 0 || ::pipe2(watch, O_CLOEXEC) != 0)
        return false;
      ::fcntl(watch[1], F_SETFL, O_NONBLOCK);
      for (int fd : {g_pipe[0], g_pipe[1], g_watchPipe[0], g_watchPipe[1]}) ::close(fd);
      g_pipe[0] = request[0];
      g_pipe[1] = request[1];
      g_watchPipe[0] = watch[0];
      g_watchPipe[1] = watch[1];
    }
    g_watchingProcess = ::getpid();
    std::thread(watch).detach();
  }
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

void setCloseRequestGraceMs(int ms) {
  g_graceMs.store(ms > 0 ? ms : kCloseRequestGraceMs);
}

FlashWriteScope::FlashWriteScope() {
  g_flashWrites.fetch_add(1);
}

FlashWriteScope::~FlashWriteScope() {
  g_flashWrites.fetch_sub(1);
}

bool flashWriteInProgress() {
  return g_flashWrites.load() != 0;
}

}  // namespace sys
