// Synthetic firmware images for every controller generation that can be downloaded (chip codes
// 101 to 115), laid out as each generation's boot code and the host's image parser expect them,
// with a chosen USB identity, sub-version and strings. The code area is filled with deterministic
// pseudo-random bytes, so that comparing a flash with an image means something.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace imagegen {

inline constexpr uint16_t kDefaultVid = 0x2E7B;
inline constexpr uint16_t kDefaultPid = 0x2C01;
inline constexpr uint16_t kDefaultBcd = 0x0101;
inline constexpr uint32_t kMaxImageSize = 0x1000000;  // the largest flash part (16 MiB)
inline constexpr uint32_t kDefaultBootloaderVersion = 0x20170816;
inline constexpr uint16_t kDefaultBootloaderBcd = 0xBEF1;

struct ImageRequest {
  int chipCode = 0;
  std::string form;  // empty: the generation's first form (see formsOf)
  uint16_t vid = kDefaultVid;
  uint16_t pid = kDefaultPid;
  uint16_t bcdDevice = kDefaultBcd;
  std::optional<uint16_t> subVersion;  // refused by generations that keep none
  std::string manufacturer;            // empty: no string (index 0)
  std::string product;
  std::string serial;
  std::optional<uint32_t> size;  // empty: the form's default size
  // Chip code 108 "module": the bootloader's version words (high << 16 | low) and bcdDevice.
  std::optional<uint32_t> bootloaderVersion;
  std::optional<uint16_t> bootloaderBcd;
  uint32_t seed = 1;  // of the code fill
};

struct BuildResult {
  std::vector<uint8_t> image;
  std::string error;  // empty on success: why the request cannot be laid out otherwise
  bool ok() const { return error.empty(); }
};

BuildResult buildImage(const ImageRequest& request);

// The forms of a generation, the default first; empty for a chip code without images.
std::vector<std::string_view> formsOf(int chipCode);

// Chip codes for which images can be built.
inline constexpr int kFirstChipCode = 101;
inline constexpr int kLastChipCode = 115;

}  // namespace imagegen
