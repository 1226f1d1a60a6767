#include "app/package_image.h"

namespace app {

// The image layout routines of the camera library are not part of the build yet: until they are,
// no chip code or identity is determined, and callers treat the image as not classified.
std::optional<int> packageImageChipCode(std::span<const uint8_t>) {
  return std::nullopt;
}

std::optional<ImageIdentity> packageImageIdentity(std::span<const uint8_t>) {
  return std::nullopt;
}

}  // namespace app
