// The module bootloader the library carries for chip code 108 modules: 8 KB, version words
// 0x2017 / 0x0816, its own USB identity VID 0x2E7B, PID 0x0C42, bcdDevice 0xBEF1. A module image
// whose bootloader is older than this one gets it in place of its own before the versions of
// image and module are compared.
#pragma once

#include <array>
#include <cstdint>

namespace camlib {

inline constexpr uint32_t kModuleBootloaderSize = 0x2000;
inline constexpr uint32_t kBootloaderVersionHigh = 0x1FFC;  // BE16 in an image or a flash dump
inline constexpr uint32_t kBootloaderVersionLow = 0x1FFE;
inline constexpr uint16_t kBuiltInVersionHigh = 0x2017;
inline constexpr uint16_t kBuiltInVersionLow = 0x0816;

const std::array<uint8_t, kModuleBootloaderSize>& BuiltInModuleBootloader();

}  // namespace camlib
