// The checks an opened camera passes before its firmware store is written, in the order every
// writer makes them: the preview, the flash type (a fallback type when it cannot be read), the
// host's own checks (the update run's power check), the room for the image, the controller
// type, the write-protect pin and the flash's protection bits. The update run and the service
// tools call this one function and put their own texts on its answer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "camlib/camera.h"

namespace camlib {

// The flash type a writer uses when the camera's cannot be read.
inline constexpr uint8_t kFallbackFlashType = 44;

enum class ReadinessFault {
  kNone,
  kPreviewing,             // the camera streams video
  kHostRefused,            // the host's check said no
  kFlashTooSmallForBoot,   // a boot-header image needs room for two copies of its code
  kFlashTooSmall,          // the flash is shorter than the image
  kUnknownChip,            // the controller type cannot be read
  kWriteProtected,         // the write-protect pin holds the flash
  kUnlockFailed,           // the flash's protection bits cannot be cleared
};

struct ReadinessRequest {
  // The image (its buffer may run on past length, as a package's does) and its length.
  std::span<const uint8_t> image;
  uint32_t length = 0;
  // The controller type known before the checks (0: none yet): it decides whether the second
  // preview register is read, and is the answer's chip code until the type is read.
  uint8_t knownChip = 0;
};

// What the caller adds to the checks.
class ReadinessHost {
 public:
  virtual ~ReadinessHost() = default;
  // The flash type could not be read; kFallbackFlashType is used.
  virtual void flashTypeUnknown() {}
  // The host's checks once the flash type is known; false stops with kHostRefused.
  virtual bool hostReady() { return true; }
};

struct Readiness {
  ReadinessFault fault = ReadinessFault::kNone;
  bool flashTypeRead = false;  // flashType holds an answer (it is not, before the preview check)
  uint8_t flashType = 0;
  uint32_t flashSize = 0;      // 0 when it cannot be had
  uint8_t chipCode = 0;        // the controller type (the request's knownChip until read)
  std::optional<uint32_t> bootNeed;
};

// The room a boot-header image needs: twice the 24-bit code size at 0x312D, or nothing for an
// image without the header.
std::optional<uint32_t> BootImageFlashNeed(std::span<const uint8_t> image);

// Runs the checks on the opened camera and stops at the first that fails.
Readiness CheckUpdateReadiness(camera& cam, const ReadinessRequest& request, ReadinessHost& host);

}  // namespace camlib
