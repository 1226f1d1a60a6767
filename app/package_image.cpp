/*
 * Reads the chip code and identity from a package's firmware image. An empty image gives nothing,
 * and the identity also gives nothing when GetInformationBin fails.
 */
#include "app/package_image.h"

#include "camlib/flash/firmware_info.h"
#include "camlib/flash/image_layout.h"

namespace app {

std::optional<int> packageImageChipCode(std::span<const uint8_t> image) {
  if (image.empty()) return std::nullopt;
  return GetImageChipCode(image.data(), static_cast<uint32_t>(image.size()));
}

std::optional<ImageIdentity> packageImageIdentity(std::span<const uint8_t> image) {
  if (image.empty()) return std::nullopt;
  FirmwareInfo info;
  if (GetInformationBin(&info, image.data(), static_cast<uint32_t>(image.size())) != S_OK)
    return std::nullopt;
  return ImageIdentity{info.vid, info.pid, info.bcd, info.sub};
}

}  // namespace app
