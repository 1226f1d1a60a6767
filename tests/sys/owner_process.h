// A second instance of the tool for tests: a forked process that takes the instance lock,
// optionally rewrites the recorded process id, tells the test it is ready, and then waits for
// its close request (exit 42) or for the test to end it. Nothing waits for real time.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "sys/instance_lock.h"
#include "sys/instance_lock_close.h"

namespace testing_support {

inline constexpr int kClosedOnRequest = 42;

class OwnerProcess {
 public:
  explicit OwnerProcess(const std::string& path, const char* recordedId = nullptr) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      sys::installCloseRequestHandler();
      sys::InstanceLock lock = sys::InstanceLock::acquire(path);
      if (!lock.owned()) ::_exit(3);
      if (recordedId) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << recordedId;
      }
      char byte = 1;
      if (::write(ready[1], &byte, 1) != 1) ::_exit(4);
      pollfd p{sys::closeRequestFd(), POLLIN, 0};
      while (::poll(&p, 1, -1) < 0) {
      }
      ::_exit(sys::takeCloseRequest() ? kClosedOnRequest : 5);
    }
    ::close(ready[1]);
    char byte = 0;
    EXPECT_EQ(::read(ready[0], &byte, 1), 1) << "owner did not take the lock";
    ::close(ready[0]);
  }
  ~OwnerProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  bool running() const { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  // Waits for the end and returns the exit status (-1 when killed by a signal).
  int join() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void kill() {
    ::kill(pid_, SIGKILL);
    join();
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace testing_support
