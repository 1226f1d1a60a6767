// The cells of a simulated flash part: a buffer in memory, or a file that is the flash. A file
// is mapped shared, so every change lands in the file at once and a process that ends abruptly
// leaves the file as the flash held it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace devsim {

class FlashStorage {
 public:
  virtual ~FlashStorage() = default;
  virtual std::span<uint8_t> bytes() = 0;
  virtual std::span<const uint8_t> bytes() const = 0;
  uint32_t size() const { return static_cast<uint32_t>(bytes().size()); }
};

// A blank flash (0xFF) of the given size, starting with `initial` (which must not be larger).
std::unique_ptr<FlashStorage> makeMemoryFlash(uint32_t size, std::span<const uint8_t> initial,
                                              std::string* error);

// The flash held in the file at `path`. A missing file is created blank (owner-only); a file
// shorter than `size` is extended with 0xFF; bytes of a longer file beyond `size` are left alone.
std::unique_ptr<FlashStorage> mapFlashFile(const std::string& path, uint32_t size,
                                           std::string* error);

}  // namespace devsim
