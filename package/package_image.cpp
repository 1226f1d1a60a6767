#include "package/package_image.h"

#include "camlib/crypto/firmware_envelope.h"
#include "camlib/flash/firmware_info.h"
#include "camlib/flash/image_layout.h"

using namespace camlib;

namespace app {

std::optional<int> packageImageChipCode(std::span<const uint8_t> image) {
  if (image.empty()) return std::nullopt;
  const auto length = static_cast<uint32_t>(image.size());
  // Released firmware travels in its envelope (encrypted or plain): the chip code is the one of
  // the image inside it. An envelope whose digest does not check is not judged here: the
  // download's own check refuses it before anything is written.
  WorkingImage working;
  const LibStatus unwrapped = working.load(image.data(), length);
  if (unwrapped == S_OK) return GetImageChipCode(working.bytes());
  if (length >= envelope::kSearchBytes) return std::nullopt;
  return GetImageChipCode(image.data(), length);
}

std::optional<ImageIdentity> packageImageIdentity(std::span<const uint8_t> image) {
  if (image.empty()) return std::nullopt;
  FirmwareInfo info;
  if (GetInformationBin(&info, image.data(), static_cast<uint32_t>(image.size())) != S_OK)
    return std::nullopt;
  return ImageIdentity{info.vid, info.pid, info.bcd, info.sub};
}

}  // namespace app
