// The chip's own download engine as the cores reach it through the extension unit: control 9
// starts (1) and ends (0) it, the length of control 10 is its block size and every SET of control
// 10 one whole block, control 11 answers the 8-bit XOR of everything it received, control 12
// closes a download (chip code 106), control 24 takes the parallel flash command block (the 108
// module). Core_039 (chip code 106) and Core_032F's module download (chip code 108) run their
// procedures on it.
#pragma once

#include <cstdint>
#include <vector>

#include "camlib/common/ext_context.h"
#include "camlib/common/lib_status.h"

namespace camlib {

namespace dl_engine {

inline constexpr uint32_t kEnable = 9;
inline constexpr uint32_t kAccess = 10;
inline constexpr uint32_t kChecksum = 11;
inline constexpr uint32_t kFinish = 12;
inline constexpr uint32_t kCommandBlock = 24;

LibStatus SetEnable(ExtContext* ext, uint8_t value);
LibStatus QueryBlockSize(ExtContext* ext, uint32_t* blockSize);
LibStatus SendBlock(ExtContext* ext, std::vector<uint8_t>& block);
LibStatus ReadChecksum(ExtContext* ext, uint8_t* checksum);

// The block of block.size() bytes from `offset` of the image: image bytes, 0xFF past its end.
void FillBlock(const uint8_t* image, uint32_t size, uint32_t offset, std::vector<uint8_t>& block);
uint8_t XorOf(const uint8_t* data, size_t length);

}  // namespace dl_engine

}  // namespace camlib
