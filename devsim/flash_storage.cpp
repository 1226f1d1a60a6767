/*
 * Provides flash cells either as an erased in-memory vector or as a file mapped shared into
 * memory. mapFlashFile opens or creates the file, rejects non-regular files, pads a short file
 * with 0xFF, then maps exactly `size` bytes. MappedFlash owns both the descriptor and the mapping
 * and releases them when destroyed.
 */
#include "devsim/flash_storage.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace devsim {
namespace {

class MemoryFlash final : public FlashStorage {
 public:
  // A fresh part reads as erased, 0xFF in every cell.
  explicit MemoryFlash(uint32_t size) : cells_(size, 0xFF) {}
  std::span<uint8_t> bytes() override { return cells_; }
  std::span<const uint8_t> bytes() const override { return cells_; }

 private:
  std::vector<uint8_t> cells_;
};

class MappedFlash final : public FlashStorage {
 public:
  MappedFlash(int fd, uint8_t* base, uint32_t size) : fd_(fd), base_(base), size_(size) {}
  // Unmaps before closing; copying is deleted so this runs once per mapping.
  ~MappedFlash() override {
    munmap(base_, size_);
    close(fd_);
  }
  MappedFlash(const MappedFlash&) = delete;
  MappedFlash& operator=(const MappedFlash&) = delete;
  std::span<uint8_t> bytes() override { return {base_, size_}; }
  std::span<const uint8_t> bytes() const override { return {base_, size_}; }

 private:
  int fd_;
  uint8_t* base_;
  uint32_t size_;
};

void setError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

std::string describe(const std::string& what, const std::string& path) {
  // Reads errno, so it must run before anything else that can change it, such as close.
  return what + " \"" + path + "\": " + std::strerror(errno);
}

// Writes 0xFF from `from` up to `to`.
bool padWithErased(int fd, off_t from, off_t to) {
  // Example: padding an empty file to 128 KB takes two 64 KB writes. A short write moves `from`
  // only by the bytes written, and EINTR retries.
  std::vector<uint8_t> erased(64 * 1024, 0xFF);
  while (from < to) {
    size_t chunk = static_cast<size_t>(std::min<off_t>(to - from, erased.size()));
    ssize_t n = pwrite(fd, erased.data(), chunk, from);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    from += n;
  }
  return true;
}

// Opens an existing flash file, or creates a new one owner-only without following a link.
int openFlashFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  // Only a missing file is created; any other open error is returned as is. O_EXCL fails the
  // create if the path exists by then.
  if (fd >= 0 || errno != ENOENT) return fd;
  return open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

}  // namespace

std::unique_ptr<FlashStorage> makeMemoryFlash(uint32_t size, std::span<const uint8_t> initial,
                                              std::string* error) {
  if (initial.size() > size) {
    setError(error, "the start content (" + std::to_string(initial.size()) +
                        " bytes) is larger than the flash part (" + std::to_string(size) +
                        " bytes)");
    return nullptr;
  }
  auto flash = std::make_unique<MemoryFlash>(size);
  // Bytes past the start content stay 0xFF.
  std::copy(initial.begin(), initial.end(), flash->bytes().begin());
  return flash;
}

std::unique_ptr<FlashStorage> mapFlashFile(const std::string& path, uint32_t size,
                                           std::string* error) {
  // A zero size is refused before the file is touched.
  if (size == 0) {
    setError(error, "flash part of size 0");
    return nullptr;
  }
  int fd = openFlashFile(path);
  if (fd < 0) {
    setError(error, describe("cannot open the flash file", path));
    return nullptr;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    setError(error, "the flash file \"" + path + "\" is not a regular file");
    close(fd);
    return nullptr;
  }
  // A longer file is left as is; only its first `size` bytes are mapped.
  if (st.st_size < static_cast<off_t>(size) && !padWithErased(fd, st.st_size, size)) {
    setError(error, describe("cannot extend the flash file", path));
    close(fd);
    return nullptr;
  }
  void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) {
    setError(error, describe("cannot map the flash file", path));
    close(fd);
    return nullptr;
  }
  return std::make_unique<MappedFlash>(fd, static_cast<uint8_t*>(base), size);
}

}  // namespace devsim
