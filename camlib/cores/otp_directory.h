// Chip code 114's OTP as the host sees it: 4-byte words with 16-bit word addresses, the image
// room below the directory, and the directory itself (the 64 bytes at word 0x0FEC: eight DS
// entries written when a burn starts, eight DW entries written when it has succeeded), with the
// counting rules that decide where the next image goes and which image is the latest.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace camlib {

namespace otp_directory {

inline constexpr uint16_t kDirectoryWord = 0x0FEC;
inline constexpr uint16_t kDsWord = 0x0FEC;
inline constexpr uint16_t kDwWord = 0x0FF4;
inline constexpr int kEntries = 8;
inline constexpr uint32_t kEntryBytes = 4;
inline constexpr uint32_t kDwOffset = kEntries * kEntryBytes;  // in the 64 directory bytes
inline constexpr uint32_t kRoomBytes = 16296;  // counted from word 0: images end by word 4074
inline constexpr uint32_t kBlockBytes = 64;
inline constexpr uint32_t kBlockWords = kBlockBytes / 4;

// The image size raised to whole 64-byte blocks.
inline uint32_t PaddedSize(uint32_t size) {
  return (size + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
}

struct Directory {
  std::array<uint8_t, 64> bytes{};

  const uint8_t* ds(int k) const { return bytes.data() + k * kEntryBytes; }
  const uint8_t* dw(int k) const { return bytes.data() + kDwOffset + k * kEntryBytes; }
  // Used entries, counted over all eight (a DS entry is unused when bytes 0 and 1 are 0xFF, a DW
  // entry when all four are).
  int usedDs() const {
    return static_cast<int>(std::count_if(
        idx.begin(), idx.end(), [&](int k) { return ds(k)[0] != 0xFF || ds(k)[1] != 0xFF; }));
  }
  int usedDw() const {
    return static_cast<int>(std::count_if(idx.begin(), idx.end(), [&](int k) {
      return !std::all_of(dw(k), dw(k) + kEntryBytes, [](uint8_t b) { return b == 0xFF; });
    }));
  }
  // The DW entry of the latest image (-1: none): a - 1, or b - 1 when a burn without DW entry
  // came after and that entry holds one.
  int latestDw() const {
    const int a = usedDw(), b = usedDs();
    if (b > a && dw(b - 1)[0] != 0xFF) return b - 1;
    return a - 1;
  }

 private:
  static constexpr std::array<int, kEntries> idx = {0, 1, 2, 3, 4, 5, 6, 7};
};

}  // namespace otp_directory

}  // namespace camlib
