/*
 * Wraps POSIX descriptor calls. UniqueFd owns a descriptor and closes it when it leaves scope, and
 * writeAll and readAll loop until the whole count has moved. Both openers hold their descriptor in
 * a UniqueFd, so every early return closes it, and they hand it out with release only after every
 * check passes. readRegularFile opens without waiting, checks type and size with fstat, then reads
 * in 16 KiB chunks; openAppendRegular checks the type the same way and then makes the descriptor
 * blocking again.
 */
#include "base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace base {

// Sets -1 after closing, so the destructor or a second call never closes a number the process may
// have reused for another open.
void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// The descriptor is given up before close, so a failed close is never retried; an empty object
// gives false.
bool UniqueFd::closeChecked() {
  const int fd = fd_;
  fd_ = -1;
  return fd >= 0 && ::close(fd) == 0;
}

bool writeAll(int fd, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    // A short write advances p and shrinks n, and EINTR repeats the same call; zero counts as
    // failure, so a write that moves nothing cannot loop forever.
    const ssize_t put = ::write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

bool readAll(int fd, void* data, size_t n) {
  auto* p = static_cast<uint8_t*>(data);
  while (n > 0) {
    const ssize_t got = ::read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

std::optional<std::string> readRegularFile(const std::string& path, size_t maxBytes,
                                           ReadRefusal* why) {
  ReadRefusal unused;
  // With no pointer from the caller, refusals go to a local, so every branch can set reason
  // without a check.
  ReadRefusal& reason = why != nullptr ? *why : unused;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) {
    reason = ReadRefusal::kMissing;
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    reason = ReadRefusal::kReadError;
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    reason = ReadRefusal::kNotRegular;
    return std::nullopt;
  }
  // The fstat size refuses an oversized file before any read; the loop below checks again against
  // the bytes actually read.
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
    reason = ReadRefusal::kTooLarge;
    return std::nullopt;
  }
  // Read to the end, not to the size fstat gave: a file that grows in between keeps its limit.
  std::string text;
  char buf[1 << 14];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      reason = ReadRefusal::kReadError;
      return std::nullopt;
    }
    if (got == 0) break;
    // Example with maxBytes 20000: a first chunk of 16384 fits, but a second of 4000 would make
    // 20384, so the file is refused.
    if (text.size() + static_cast<size_t>(got) > maxBytes) {
      reason = ReadRefusal::kTooLarge;
      return std::nullopt;
    }
    text.append(buf, static_cast<size_t>(got));
  }
  reason = ReadRefusal::kNone;
  return text;
}

int openAppendRegular(const std::string& path, unsigned mode) {
  UniqueFd fd(::open(path.c_str(),
                     O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                     static_cast<mode_t>(mode)));
  if (!fd.valid()) return -1;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  // O_NONBLOCK was needed only for the open; if F_GETFL fails, the descriptor is returned with the
  // flag still set.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd.release();
}

}  // namespace base
