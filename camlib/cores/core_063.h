// Chip code 114's core: flash ID through the command slots (only a clean ID counts),
// write-protect pin bit 2, boot-ROM entry through ISP, sector 0 and its own reset. The chip
// keeps its firmware in one of three stores, named by its download mode register (0x13): the
// SPI flash, its OTP (burnt at most eight times, each image behind the previous ones) or a serial
// EEPROM. Download_FW and GetSubVersion claim the device through the register's busy flag and
// work on the store in use.
#pragma once

#include <cstdint>

#include "camlib/cores/core_base.h"

namespace camlib {

class Core_063 : public MyCoreExtBase {
 public:
  using MyCoreExtBase::MyCoreExtBase;

  LibStatus Download_FW(const DownloadRequest& request) override;
  // The 2-byte sub-version of the image in the store in use (header offset 0x50).
  LibStatus GetSubVersion(uint8_t* out) override;
  LibStatus Get_FlashType(uint8_t* flashTypeCode) override;
  LibStatus CheckWriteProtected() override;
  LibStatus ResetToROMBeforeDL() override;
  LibStatus SoftReset() override;

  // Sets the busy flag once it is free: 0, 1 when the device stayed busy for six waits, or the
  // failing transfer's status.
  LibStatus CheckDeviceBusy();
  // Burns the image into the OTP behind the latest one.
  LibStatus Download_FW_OTP(const uint8_t* image, uint32_t size, uint8_t* stage, uint8_t* percent,
                            ProgressCallback progress);
  // Burns the image into the EEPROM from address 0.
  LibStatus Download_FW_EEPROM(const uint8_t* image, uint32_t size, uint8_t* stage,
                               uint8_t* percent, ProgressCallback progress);

 private:
  LibStatus downloadFlash(const DownloadRequest& request, DownloadProgress& progress);
  LibStatus subVersionOnce(uint8_t* out, uint8_t* mode);
};

}  // namespace camlib
