// The checksum switch of the targets whose input is an executable with the resource container:
// the trailer's CRC-32 recomputed over the bytes it names, so that random bytes get past the
// checksum check to the index and the resources behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sys/resource_store.h"
#include "sys/resource_store_layout.h"

namespace fuzz {

// Recomputes the trailer checksum when the file ends in a trailer whose container lies in it.
inline void fixContainerChecksum(std::vector<uint8_t>& file) {
  namespace c = sys::container;
  if (file.size() < c::kTrailerSize) return;
  const size_t trailer = file.size() - c::kTrailerSize;
  const uint8_t* t = file.data() + trailer + c::kTrailerContainerSizeOff;
  const uint32_t containerSize = t[0] | (t[1] << 8) | (t[2] << 16) | (uint32_t(t[3]) << 24);
  if (containerSize > trailer) return;
  const uint32_t crc = sys::crc32({file.data() + trailer - containerSize, containerSize});
  for (int i = 0; i < 4; ++i) file[trailer + c::kTrailerChecksumOff + i] = uint8_t(crc >> (8 * i));
}

// The input of such a target: byte 0 is the switch (odd: fix the checksum), the rest the file.
inline std::vector<uint8_t> containerInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(data + 1, data + size);
  if (data[0] & 1) fixContainerChecksum(file);
  return file;
}

}  // namespace fuzz
