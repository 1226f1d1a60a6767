// What the package code needs to know about a firmware image: the chip code its layout names,
// and the USB identity and sub-version it carries. Both come from the camera library's image
// layout routines.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace app {

inline constexpr int kChipCodeUnrecognised = 117;

struct ImageIdentity {
  uint16_t vid = 0;
  uint16_t pid = 0;
  uint16_t bcd = 0;
  uint16_t sub = 0;
};

// The chip code of an image, or nullopt when it cannot be determined here. `image` must be
// followed by 0xFF bytes in its buffer (the routines read fixed offsets past short images).
std::optional<int> packageImageChipCode(std::span<const uint8_t> image);
// The identity parsed from an image; nullopt when the image yields none.
std::optional<ImageIdentity> packageImageIdentity(std::span<const uint8_t> image);

}  // namespace app
