// One call of camera::Download_FW: the working image, the facts of the camera at the start, the
// retry counter, and the steps from the write-protection check to the core's download.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "camlib/camera.h"
#include "camlib/chips/chip_table.h"
#include "camlib/cores/download_options.h"
#include "camlib/download/download_fw_core_calls.h"

namespace camlib {

// Options the download consults.
inline constexpr uint32_t kOptionReleaseWriteProtect = 1;  // release the pin instead of checking
inline constexpr uint32_t kOptionExtendedIspFirst = 8;     // chip code 110: extended ISP mode first
inline constexpr uint32_t kOptionExtendedState2 = 16;      // chip code 110: extended state is 2

// Waits of the download.
inline constexpr uint32_t kDownloadReopenPauseMs = 500;  // re-opens after a mode change
inline constexpr uint32_t kRetryReopenPauseMs = 200;     // re-opens of the retry and rescue
inline constexpr int kRetryReopenTries = 10;
inline constexpr int kModeChangeReopenTries = 20;
inline constexpr int kRetryCounterStart = 3;

// The outcome of a step: go on with the next one, or end the download with a status.
struct [[nodiscard]] StepResult {
  bool done = false;
  LibStatus status = S_OK;
  static StepResult next() { return {}; }
  static StepResult end(LibStatus s) { return {true, s}; }
};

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
  // The device facts, the chip preparation, the core download with its retries and the rescue.
  [[nodiscard]] LibStatus run();

 private:
  StepResult prepareChip();
  StepResult prepare107();
  StepResult prepare110();
  StepResult prepare110ProtectedCode(uint8_t extendedState, uint16_t* reg, uint8_t* value,
                                     const DeviceOSInfo& facts);
  // The module bootloader flow (chip code 108) and the boot header and extension-code flow (chip
  // code 113).
  StepResult moduleFlow();
  StepResult extensionCodeFlow();
  // Parts of the chip code 113 flow (download_fw_flow_113.cpp).
  StepResult prepareCore113();
  [[nodiscard]] LibStatus updateExtension113(std::vector<uint8_t>& device, uint32_t waitMs,
                                             bool skipA5);
  [[nodiscard]] LibStatus writePrefixArea(const uint8_t* data, uint32_t end, const char* retry1,
                                          const char* retry2);
  [[nodiscard]] LibStatus reenumerate113(uint32_t waitMs);
  MyCoreExtBase& core113();
  bool variantT() const;
  bool coreWritesCode() const;
  [[nodiscard]] LibStatus coreLoop();
  // The rescue of a flash that refused the download (flash type code 41). next() repeats the
  // core download.
  StepResult rescue(LibStatus coreStatus);
  StepResult rescueModeChanges110(LibStatus coreStatus);
  [[nodiscard]] LibStatus resetStatusRegisterThroughPort();
  void sendPortCommand(std::initializer_list<uint8_t> bytes, uint8_t receive, LibStatus* failure);
  void logPortStatus(const char* title, uint8_t opcode, const char* valueLine, LibStatus* failure);

  // Register access through the facade; a failure is logged by the transport.
  [[nodiscard]] LibStatus readRegister(uint16_t address, uint8_t* value);
  [[nodiscard]] LibStatus writeRegister(uint16_t address, uint8_t value);
  [[nodiscard]] LibStatus reopen(const DeviceOSInfo& facts, int tries, uint32_t pauseMs);
  uint8_t chipCode() const;
  // A byte of the working image (0xFF beyond its allocation).
  uint8_t workByte(uint32_t offset) const;
  bool workMatches(uint32_t offset, const char* text) const;
  void refuse();

  camera& cam_;
  DownloadRequest args_;  // the caller's arguments; image and size become the working image's
  const uint8_t* callerImage_;
  uint32_t callerSize_;
  std::span<uint8_t> lent_;
  std::vector<uint8_t> buffer_;
  std::span<uint8_t> work_;  // buffer_, or the lent buffer
  uint32_t workOffset_ = 0;
  DeviceOSInfo startFacts_;
  int retries_ = kRetryCounterStart;
  uint8_t startChipCode_ = 0;
};

}  // namespace camlib
