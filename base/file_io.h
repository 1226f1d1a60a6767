// An open file descriptor that is closed when it goes out of scope, and whole reads and writes
// that go on through short transfers and interrupted calls.
#pragma once

#include <cstddef>

namespace base {

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes the descriptor now (a second call does nothing).
  void reset();
  // Closes the descriptor now and says whether the close succeeded: a write the kernel could not
  // finish shows there.
  bool closeChecked();

 private:
  int fd_;
};

// Writes all n bytes; false on an error or a write that takes nothing.
bool writeAll(int fd, const void* data, size_t n);
// Reads exactly n bytes; false on an error or an end of file before n.
bool readAll(int fd, void* data, size_t n);

}  // namespace base
