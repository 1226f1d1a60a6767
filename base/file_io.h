// An open file descriptor that is closed when it goes out of scope, and whole reads and writes
// that go on through short transfers and interrupted calls.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace base {

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes the descriptor now (a second call does nothing).
  void reset();
  // Closes the descriptor now and says whether the close succeeded: a write the kernel could not
  // finish shows there.
  bool closeChecked();
  // Gives the descriptor up without closing it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Writes all n bytes; false on an error or a write that takes nothing.
bool writeAll(int fd, const void* data, size_t n);
// Reads exactly n bytes; false on an error or an end of file before n.
bool readAll(int fd, void* data, size_t n);

// Why readRegularFile gave nothing.
enum class ReadRefusal {
  kNone,
  kMissing,     // absent, or cannot be opened (errno says why)
  kNotRegular,  // a FIFO, a device, a socket or a folder: never read, never waited on
  kTooLarge,    // larger than the caller's limit
  kReadError,
};

// Reads a whole file that is a regular file, without ever blocking on what sits at the name: the
// open does not wait (O_NONBLOCK, so a planted FIFO without a writer cannot hold the caller) and
// anything but a regular file is refused before a byte is read. A symbolic link is followed (the
// type of what it names is checked). Nothing when refused; *why says which refusal.
std::optional<std::string> readRegularFile(const std::string& path, size_t maxBytes,
                                           ReadRefusal* why = nullptr);

// Opens a file for appending, creating it with the mode when absent, without following a
// symbolic link at the last component and without blocking; anything but a regular file is
// refused (-1, errno EINVAL for a FIFO, device or socket). The descriptor is blocking again
// when returned.
int openAppendRegular(const std::string& path, unsigned mode);

}  // namespace base
