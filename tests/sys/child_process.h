// Runs a piece of test code in a forked child and collects how it ended and what it printed.
// The child's standard output and error go to anonymous memory files, read after it ended.
#pragma once

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace testing_support {

struct ChildResult {
  bool exited = false;  // ended through exit (not by a signal)
  int status = -1;      // exit status, or the signal number when !exited
  std::string out;
  std::string err;
};

inline std::string readWhole(int fd) {
  std::string text;
  char buf[4096];
  ::lseek(fd, 0, SEEK_SET);
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

// The body runs in the child; returning from it ends the child with status 0.
inline ChildResult runInChild(const std::function<void()>& body) {
  ChildResult r;
  int outFd = ::memfd_create("child-out", MFD_CLOEXEC);
  int errFd = ::memfd_create("child-err", MFD_CLOEXEC);
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(outFd, STDOUT_FILENO);
    ::dup2(errFd, STDERR_FILENO);
    body();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
  }
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  r.exited = WIFEXITED(wstatus);
  r.status = r.exited ? WEXITSTATUS(wstatus) : WTERMSIG(wstatus);
  r.out = readWhole(outFd);
  r.err = readWhole(errFd);
  ::close(outFd);
  ::close(errFd);
  return r;
}

}  // namespace testing_support
