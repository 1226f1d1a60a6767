/*
 * Thin wrappers over the extension-unit controls of the block download, plus helpers that fill a
 * block and XOR bytes; each wrapper returns the transfer status unchanged.
 */
#include "camlib/cores/download_engine.h"

#include <algorithm>
#include <cstring>

namespace camlib {

namespace dl_engine {

LibStatus SetEnable(ExtContext* ext, uint8_t value) {
  return ext->XuSet(kEnable, 1, &value);
}

LibStatus QueryBlockSize(ExtContext* ext, uint32_t* blockSize) {
  return ext->XuGetLength(kAccess, blockSize);
}

LibStatus SendBlock(ExtContext* ext, std::vector<uint8_t>& block) {
  return ext->XuSet(kAccess, static_cast<uint32_t>(block.size()), block.data());
}

LibStatus ReadChecksum(ExtContext* ext, uint8_t* checksum) {
  return ext->XuGet(kChecksum, 1, checksum);
}

// Pads with 0xFF: with image size 100, offset 64 and a 64-byte block, 36 bytes are copied and 28
// stay 0xFF; an offset at or past size gives a block of all 0xFF.
void FillBlock(const uint8_t* image, uint32_t size, uint32_t offset, std::vector<uint8_t>& block) {
  std::fill(block.begin(), block.end(), 0xFF);
  if (offset < size) {
    std::memcpy(block.data(), image + offset, std::min<size_t>(block.size(), size - offset));
  }
}

// Gives 0 for an empty range.
uint8_t XorOf(const uint8_t* data, size_t length) {
  uint8_t x = 0;
  for (size_t i = 0; i < length; ++i) x ^= data[i];
  return x;
}

}  // namespace dl_engine

}  // namespace camlib
