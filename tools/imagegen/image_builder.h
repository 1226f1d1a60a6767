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
  uint32_t seed = 1;  // of the code fill
  // Chip code 113: sign the code with this key (forms "secure" and "boot" are always signed,
  // with devsim::kDefaultSignKey when no key is given; "ext" carries no code).
  std::optional<std::string> signKey;
  // Chip code 113 forms with a boot header: its extension version (default 1).
  std::optional<uint32_t> extVersion;
  // Chip code 113 form "boot": entry 0's hash field holds the code's digest, as in the flash of a
  // camera whose chip accepted entry 0 (a factory state for the simulator); otherwise erased.
  bool acceptedEntry = false;
  // Chip code 113: the code version at code + 0x130 (and of the boot header's entries); default
  // the sub-version.
  std::optional<uint32_t> codeVersion;
  // Chip code 113 forms with a boot header: every entry's update enable (default 1; 0 locks).
  std::optional<uint32_t> updateEnable;
  // Chip code 113 form "boot": a privacy table from this address (below 1 MiB, a multiple of
  // 256) to the image end, which then defaults to address + 4 KiB; the code and its signature
  // end at the table. Its first four bytes are privacyVersion (little-endian, default 1).
  std::optional<uint32_t> privacyTable;
  std::optional<uint32_t> privacyVersion;
  // Chip code 110 form "prefix": the protected-code mark "PRO" with this version at 0x6000.
  std::optional<uint8_t> protectedVersion;
  // Chip code 108 "module": the bootloader's version words (high << 16 | low) and bcdDevice.
  std::optional<uint32_t> bootloaderVersion;
  std::optional<uint16_t> bootloaderBcd;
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
