// The phases of a firmware update that differ from one chip generation to the next, and what a
// phase may use of the camera. camera::Download_FW runs the same loop for every chip:
//
//   write protection, decryption, the device facts,
//   Prepare            the generation brings the chip into the mode its core downloads in,
//                      checks the image against the device, or completes the update itself
//   core Download_FW   the selected core writes the image (and restarts the chip when asked),
//                      repeated while RepeatsFailedDownload() allows
//   PrepareRescue      on a flash that can be rescued: the generation brings the chip where the
//                      SPI command port answers; the loop resets the flash's status registers
//                      and downloads once more.
//
// A phase reaches the camera only through CameraLink (the register access, the facts, the
// re-open at the hub port, the reset to the boot ROM) and the chip through the selected core.
#pragma once

#include <cstdint>
#include <span>

#include "camlib/common/device_os_info.h"
#include "camlib/common/lib_status.h"
#include "camlib/cores/core_base.h"
#include "camlib/cores/download_request.h"

namespace camlib {

// Waits and tries of the re-opens of an update.
inline constexpr uint32_t kDownloadReopenPauseMs = 500;  // re-opens after a mode change
inline constexpr uint32_t kRetryReopenPauseMs = 200;     // re-opens of the retry and rescue
inline constexpr int kRetryReopenTries = 10;
inline constexpr int kModeChangeReopenTries = 20;

// The outcome of a phase: go on with the next one, or end the update with a status.
struct [[nodiscard]] StepResult {
  bool done = false;
  LibStatus status = S_OK;
  static StepResult next() { return {}; }
  static StepResult end(LibStatus s) { return {true, s}; }
};

enum class ReopenClose { kClose, kAlreadyClosed };

// What a phase may ask of the camera. Each operation is the camera's own, with its log lines.
class CameraLink {
 public:
  virtual ~CameraLink() = default;

  [[nodiscard]] virtual LibStatus readRegister(uint16_t address, uint8_t* value) = 0;
  [[nodiscard]] virtual LibStatus writeRegister(uint16_t address, uint8_t value) = 0;
  // The camera's identity and place on the USB tree as they are now.
  [[nodiscard]] virtual LibStatus readFacts(DeviceOSInfo* facts) = 0;
  // The flash type code of the camera's flash (the chip loads that part's command set).
  [[nodiscard]] virtual LibStatus readFlashType(uint8_t* flashTypeCode) = 0;
  [[nodiscard]] virtual LibStatus releaseFlashProtection(uint8_t flashTypeCode) = 0;
  // The camera's reset to its boot ROM before a download, re-open included.
  [[nodiscard]] virtual LibStatus resetToRom() = 0;
  // Closes the camera.
  virtual void close() = 0;
  // One try to open the camera at place.hubId / place.port.
  [[nodiscard]] virtual LibStatus openAt(const DeviceOSInfo& place) = 0;
  // Closes the camera (unless already closed), lets it restart, then opens it at its hub port
  // up to `tries` times, `pauseMs` apart.
  [[nodiscard]] virtual LibStatus reopen(const DeviceOSInfo& place, int tries, uint32_t pauseMs,
                                         ReopenClose close = ReopenClose::kClose) = 0;
  // The core that serves the camera as it is opened now (it changes with a re-open); null
  // without a device context.
  virtual MyCoreExtBase* core() = 0;
};

// One update's arguments and working image as the phases see them.
struct UpdateJob {
  // The caller's arguments; image and imageSize are the working (decrypted) image's.
  DownloadRequest request;
  // The working buffer: the image from workOffset on, then 0xFF slack.
  std::span<uint8_t> work;
  uint32_t workOffset = 0;
  // The camera's facts at the start of the update: the place the retries re-open it at.
  DeviceOSInfo startFacts;

  // A byte of the working image (0xFF beyond its allocation).
  uint8_t workByte(uint32_t offset) const;
  // The working image holds `text` (without its terminator) at `offset`.
  bool workMatches(uint32_t offset, const char* text) const;
  // Stage 27 and percent 100: the update was refused.
  void refuse() const;
};

// The phases of one chip generation. The base's answers are those of a chip without a phase of
// its own: nothing before the core download, no repeat, nothing before the rescue's reset.
class Generation {
 public:
  virtual ~Generation() = default;

  // Before the core download. next() goes on with it; end(s) ends the update with s (a refusal,
  // a failure, or an update the generation completed itself).
  virtual StepResult Prepare(CameraLink& camera, UpdateJob& job) const;
  // A failed core download is tried again (three times, the camera re-opened when the download
  // restarts it).
  virtual bool RepeatsFailedDownload() const { return false; }
  // Before the rescue resets the flash's status registers; `facts` are the camera's after the
  // rescue's re-open, `coreStatus` the failed download's answer.
  virtual StepResult PrepareRescue(CameraLink& camera, UpdateJob& job, const DeviceOSInfo& facts,
                                   LibStatus coreStatus) const;
};

// The generation of a chip code (generation_table.cpp); the base's phases for a chip without
// phases of its own.
const Generation& GenerationFor(uint8_t chipCode);

}  // namespace camlib
