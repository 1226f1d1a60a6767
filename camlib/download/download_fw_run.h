// One call of camera::Download_FW: the working image, the facts of the camera at the start, the
// retry counter, and the loop from the write-protection check to the core's download that is the
// same for every chip; the phases that differ are the chip generation's (camlib/generations/).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "camlib/camera.h"
#include "camlib/cores/download_options.h"
#include "camlib/download/facade_link.h"
#include "camlib/generations/generation.h"

namespace camlib {

// Options the download consults.
inline constexpr uint32_t kOptionReleaseWriteProtect = 1;  // release the pin instead of checking

inline constexpr int kRetryCounterStart = 3;

class DownloadRun {
 public:
  // `image` is the caller's image of callerArgs.imageSize bytes; it is only read, unless the
  // caller lends it as the working buffer (`lent`: the image followed by at least 4096 bytes of
  // 0xFF), which the run then decrypts and works in instead of a copy.
  DownloadRun(camera& cam, const uint8_t* image, const DownloadRequest& callerArgs,
              std::span<uint8_t> lent = {});

  // Write protection: releases the pin (option 1) or asks the core whether the flash is
  // protected. 0 or the failure of a register write.
  [[nodiscard]] LibStatus checkProtection(bool* isProtected);
  // Decryption into the working buffer; 0 or the failure that ends the download.
  [[nodiscard]] LibStatus decrypt();
  // The device facts, the generation's preparation, the core download with its retries and the
  // rescue.
  [[nodiscard]] LibStatus run();

 private:
  [[nodiscard]] LibStatus coreLoop(const Generation& generation);
  // The rescue of a flash that refused the download (flash type code 41). next() repeats the
  // core download.
  StepResult rescue(LibStatus coreStatus);
  [[nodiscard]] LibStatus resetStatusRegisterThroughPort();
  void sendPortCommand(std::initializer_list<uint8_t> bytes, uint8_t receive, LibStatus* failure);
  void logPortStatus(const char* title, uint8_t opcode, const char* valueLine, LibStatus* failure);
  uint8_t chipCode() const;

  camera& cam_;
  FacadeLink link_;
  UpdateJob job_;  // the caller's arguments; image and size become the working image's
  const uint8_t* callerImage_;
  uint32_t callerSize_;
  std::span<uint8_t> lent_;
  std::vector<uint8_t> buffer_;
  int retries_ = kRetryCounterStart;
};

}  // namespace camlib
