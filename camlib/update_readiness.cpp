/*
 * Runs the pre-write checks on an opened camera in a fixed order and returns at the first fault.
 * The answer is filled as the checks go, so a caller can see how far they got. previewing reads
 * the preview registers, and BootImageFlashNeed sizes a boot-header image. The host's hooks run
 * after the flash type is known and before the flash size is read.
 */
#include "camlib/update_readiness.h"

#include "base/bytes.h"
#include "camlib/chips/chip_table.h"
#include "camlib/chips/registers.h"
#include "camlib/common/lib_status.h"

namespace camlib {

namespace {

constexpr uint8_t kBootHeaderMark[2] = {0x95, 0x28};
constexpr size_t kBootImageSizeOffset = 0x312D;

// A value in the high half of the preview register, or any in the second one of the chips that
// have it, is a stream.
bool previewing(camera& cam, uint8_t knownChip) {
  uint8_t value = 0;
  (void)cam.GetASICRegister(reg::kPreview, &value);  // an unreadable register counts as idle
  bool streaming = (value & 0xF0) != 0;
  const chips::Chip* chip = chips::FindChip(knownChip);
  if (chip && chip->secondPreviewRegister) {
    uint8_t value2 = 0;
    (void)cam.GetASICRegister(reg::kPreview2, &value2);
    streaming = streaming || value2 != 0;
  }
  return streaming;
}

}  // namespace

std::optional<uint32_t> BootImageFlashNeed(std::span<const uint8_t> image) {
  const base::ByteView view(image.data(), image.size());
  if (view.u8(0) != kBootHeaderMark[0] || view.u8(1) != kBootHeaderMark[1]) return std::nullopt;
  const auto hi = view.u8(kBootImageSizeOffset);
  const auto mid = view.u8(kBootImageSizeOffset + 1);
  const auto lo = view.u8(kBootImageSizeOffset + 2);
  // An image too short to hold the three size bytes is treated as having no boot header.
  if (!hi || !mid || !lo) return std::nullopt;
  // Only 20 bits are kept, so the top nibble of the high byte is dropped. For example, bytes 0x01
  // 0x23 0x45 give 0x12345, and the image needs 0x2468A bytes for the two copies.
  const uint32_t size = ((uint32_t{*hi} << 16) | (uint32_t{*mid} << 8) | *lo) & 0xFFFFF;
  return size * 2;
}

Readiness CheckUpdateReadiness(camera& cam, const ReadinessRequest& request, ReadinessHost& host) {
  Readiness r;
  r.chipCode = request.knownChip;
  if (previewing(cam, request.knownChip)) {
    r.fault = ReadinessFault::kPreviewing;
    return r;
  }
  // Set before the read, because a failed read still leaves an answer in flashType (the fallback
  // type).
  r.flashTypeRead = true;
  if (cam.Get_FlashType(&r.flashType) != S_OK) {
    host.flashTypeUnknown();
    r.flashType = kFallbackFlashType;
  }
  if (!host.hostReady()) {
    r.fault = ReadinessFault::kHostRefused;
    return r;
  }
  // A size that cannot be had stays 0 and fails the room check.
  (void)cam.Get_FlashSize(r.flashType, &r.flashSize);
  r.bootNeed = BootImageFlashNeed(request.image);
  // The boot-header need is checked before the plain length, so such an image reports
  // kFlashTooSmallForBoot first.
  if (r.bootNeed && r.flashSize < *r.bootNeed) {
    r.fault = ReadinessFault::kFlashTooSmallForBoot;
    return r;
  }
  if (r.flashSize < request.length) {
    r.fault = ReadinessFault::kFlashTooSmall;
    return r;
  }
  if (cam.Get_ASICType(&r.chipCode) != S_OK) {
    r.fault = ReadinessFault::kUnknownChip;
    return r;
  }
  if (cam.CheckWriteProtected() == kStatusWriteProtected) {
    r.fault = ReadinessFault::kWriteProtected;
    return r;
  }
  const chips::Chip* chip = chips::FindChip(r.chipCode);
  // Chips marked skipsUnlock never have their protection bits cleared. A failed unlock still
  // returns the filled answer, with the fault set.
  if (!(chip && chip->skipsUnlock) && cam.SetSF_WProtect_OFF(r.flashType) != S_OK)
    r.fault = ReadinessFault::kUnlockFailed;
  return r;
}

}  // namespace camlib
