#include "camlib/flash/module_bootloader.h"

namespace camlib {

namespace {

// The bootloader's layout: the reset jump, its device descriptor at 0x400, its code, the version
// words at the end. The code is the product's; the bytes here stand for it.
std::array<uint8_t, kModuleBootloaderSize> makeBootloader() {
  std::array<uint8_t, kModuleBootloaderSize> b{};
  uint32_t state = 0x2017'0816;
  for (uint32_t i = 0x400; i < kModuleBootloaderSize; ++i) {
    state = state * 1664525u + 1013904223u;
    b[i] = static_cast<uint8_t>(state >> 24);
  }
  b[0] = 0x02;  // reset jump
  b[1] = 0x01;
  b[0x100] = 0x5A;
  b[0x101] = 0x5A;
  constexpr uint8_t kDescriptor[18] = {0x12, 0x01, 0x00, 0x02, 0xEF, 0x02, 0x01, 0x40, 0x7B,
                                       0x2E, 0x42, 0x0C, 0xF1, 0xBE, 0x00, 0x00, 0x00, 0x01};
  for (uint32_t i = 0; i < sizeof kDescriptor; ++i) b[0x400 + i] = kDescriptor[i];
  b[kBootloaderVersionHigh] = kBuiltInVersionHigh >> 8;
  b[kBootloaderVersionHigh + 1] = kBuiltInVersionHigh & 0xFF;
  b[kBootloaderVersionLow] = kBuiltInVersionLow >> 8;
  b[kBootloaderVersionLow + 1] = kBuiltInVersionLow & 0xFF;
  return b;
}

}  // namespace

const std::array<uint8_t, kModuleBootloaderSize>& BuiltInModuleBootloader() {
  static const std::array<uint8_t, kModuleBootloaderSize> bootloader = makeBootloader();
  return bootloader;
}

}  // namespace camlib
