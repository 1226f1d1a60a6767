/*
 * Wraps a descriptor for the run's output files. Opening refuses a link at the last component and
 * anything but a regular file. Writing loops over partial writes, either appending or from offset
 * 0.
 */
#include "app/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace app {

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    // The old descriptor is closed first, then the other's is taken, leaving it at -1.
    fd_ = other.release();
  }
  return *this;
}

int OutputFile::release() {
  return std::exchange(fd_, -1);
}

bool OutputFile::writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure, so the loop cannot spin.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool OutputFile::writeAtStart(std::string_view bytes) {
  off_t offset = 0;
  while (!bytes.empty()) {
    ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
    offset += n;
  }
  return true;
}

OutputFile openOutputFile(const std::string& path, OutputMode mode) {
  // O_NONBLOCK keeps the open of a FIFO from blocking, so fstat can reject it.
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  if (mode == OutputMode::kAppend) flags |= O_APPEND;
  OutputFile file(::open(path.c_str(), flags, 0644));
  if (!file.isOpen()) return file;
  struct stat st;
  if (::fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode)) {
    errno = EINVAL;
    // Returning an empty object lets file's destructor close the rejected descriptor.
    return OutputFile();
  }
  return file;
}

}  // namespace app
