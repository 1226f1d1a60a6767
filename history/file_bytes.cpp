/*
 * Reads a whole regular file into a byte vector, checking its type and its size against the
 * caller's limit first; each failure sets *error to "<path>: reason".
 */
#include "history/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/file_io.h"

namespace history {

bool readWholeFile(const std::string& path, std::vector<uint8_t>* out, std::string* error,
                   size_t limit) {
  // O_NONBLOCK keeps the open from waiting on a FIFO, which the regular-file check then refuses.
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = path + ": not a regular file";
    return false;
  }
  if (static_cast<size_t>(st.st_size) > limit) {
    *error = path + ": larger than " + std::to_string(limit) + " bytes";
    return false;
  }
  out->resize(static_cast<size_t>(st.st_size));
  if (!base::readAll(fd.get(), out->data(), out->size())) {
    *error = path + ": cannot be read";
    return false;
  }
  return true;
}

}  // namespace history
