/*
 * Takes the single-instance lock. acquire opens the lock file and tries a non-blocking exclusive
 * flock on it; the winner writes its process id into the file. A loser keeps its descriptor open,
 * so ownerPid can read that id and requestOwnerClose can signal it. retry closes and reopens the
 * file before trying the flock again. Moves hand the descriptor over and leave the source failed.
 */
#include "sys/instance_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <utility>

#include "base/strings.h"

namespace sys {

namespace {

int openLockFile(const std::string& path, int& error) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  // O_NOFOLLOW already makes open fail on a symbolic link at the path. This check also refuses
  // anything that is not a regular file owned by the effective user, and reports it as EPERM.
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    error = EPERM;
    ::close(fd);
    return -1;
  }
  return fd;
}

void recordOwner(int fd) {
  std::string text = base::format("%d\n", static_cast<int>(::getpid()));
  // Truncating first keeps a shorter id from leaving digits of a longer, older one behind.
  if (::ftruncate(fd, 0) != 0) return;
  ssize_t n = ::pwrite(fd, text.data(), text.size(), 0);
  (void)n;  // a missing id only means later instances cannot ask this one to close
}

}  // namespace

std::string runtimeDirectory() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (dir && dir[0] == '/') return dir;
  return "/tmp";
}

std::string instanceLockPath() {
  return base::format("%s/tarnwick-%u-%.*s.lock", runtimeDirectory().c_str(),
                      static_cast<unsigned>(::geteuid()), static_cast<int>(kInstanceName.size()),
                      kInstanceName.data());
}

InstanceLock InstanceLock::acquire(const std::string& path) {
  InstanceLock lock;
  lock.path_ = path;
  lock.take();
  return lock;
}

void InstanceLock::take() {
  fd_ = openLockFile(path_, error_);
  if (fd_ < 0) {
    state_ = State::kFailed;
    return;
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
    state_ = State::kOwned;
    error_ = 0;
    recordOwner(fd_);
  } else if (errno == EWOULDBLOCK) {
    state_ = State::kHeldByOther;
    error_ = 0;
  } else {
    error_ = errno;
    state_ = State::kFailed;
    release();
  }
}

void InstanceLock::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

InstanceLock::~InstanceLock() {
  release();
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      state_(std::exchange(other.state_, State::kFailed)),
      error_(other.error_) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    state_ = std::exchange(other.state_, State::kFailed);
    error_ = other.error_;
  }
  return *this;
}

pid_t InstanceLock::ownerPid() const {
  if (state_ != State::kHeldByOther || fd_ < 0) return 0;
  char buf[32];
  // Reads from offset 0, whatever the descriptor's position. The trailing newline that recordOwner
  // writes is dropped, and any other leftover character rejects the id. For example, "4242\n"
  // gives 4242, while "4242x" gives 0.
  ssize_t n = ::pread(fd_, buf, sizeof buf - 1, 0);
  if (n <= 0) return 0;
  std::string_view text(buf, static_cast<size_t>(n));
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  // Never 0 or negative (a process group or every process), never init, never ourselves.
  if (value <= 1 || value > 0x3FFFFFFF || value == ::getpid()) return 0;
  return static_cast<pid_t>(value);
}

bool InstanceLock::requestOwnerClose() const {
  pid_t owner = ownerPid();
  if (owner == 0) return false;
  return ::kill(owner, SIGTERM) == 0;
}

bool InstanceLock::retry() {
  // Only a lock held by another process is tried again; an owned or failed lock just reports its
  // state.
  if (state_ != State::kHeldByOther) return owned();
  release();
  take();
  return owned();
}

}  // namespace sys
