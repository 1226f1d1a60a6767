// Chip core Core_062 (chip code 113, variants "t" and "u"): the secure download into the boot
// header's next entry and the normal-mode download, flash access through the SPI command port,
// write-protect pin bit 0 or the host-released pin, firmware commands through register 0x20D8
// (ISP or extended ISP mode by the firmware type in sector 0). Every operation that touches the
// flash answers "bypass this" on chip variant "v" and chip code 115, which its twins serve.
#pragma once

#include <cstddef>
#include <cstdint>

#include "camlib/cores/spi_port_core.h"

namespace camlib {

class Core_062 : public SpiPortCore {
 public:
  using SpiPortCore::SpiPortCore;

  // Download_FW_Secure's answer for a device that runs normal firmware.
  static constexpr LibStatus kNormalModeDevice = 11;

  // The secure download first; the normal-mode download when the device runs normal firmware.
  [[nodiscard]] LibStatus Download_FW(const DownloadRequest& request) override;
  [[nodiscard]] LibStatus ResetToROMBeforeDL() override;
  [[nodiscard]] LibStatus SoftReset() override;
  // 4 bytes at (device code offset | 0x92).
  [[nodiscard]] LibStatus GetSubVersion(uint8_t* out) override;

  // The download into the boot header's next entry (core_062_secure.cpp); kNormalModeDevice
  // sends the caller to the normal-mode download, any other answer is final.
  [[nodiscard]] LibStatus Download_FW_Secure(const DownloadRequest& request);

  // Device reads (core_062_device.h): the flash's first 4096 bytes, the code offset (0 without
  // a boot header), the custom sector and its data.
  [[nodiscard]] LibStatus ReadDeviceFirstSectorData(uint8_t* out);
  // The sector read: a transfer failure while the command set loads answers its own status.
  [[nodiscard]] LibStatus Upload_Sector(uint8_t* out, uint32_t sectorIndex,
                                        uint32_t flashTypeCode) override {
    return UploadSectorWithLoadStatus(out, sectorIndex, flashTypeCode);
  }
  [[nodiscard]] LibStatus GetDeviceCodeOffset(uint32_t* offset);
  [[nodiscard]] LibStatus GetDeviceCustomSector(uint32_t* address);
  [[nodiscard]] LibStatus GetDeviceCustomData(uint8_t flashTypeCode, uint8_t* out, size_t outSize,
                                              uint32_t* address, bool placeAtAddress);

  // Flash range write and read, range erase and sector erase, each with the bypass check.
  [[nodiscard]] LibStatus BasicDownloadSF(const uint8_t* data, uint32_t dataLength,
                                          uint8_t flashTypeCode, uint32_t start, uint32_t end,
                                          uint8_t* stage, uint8_t* percent,
                                          ProgressCallback progress);
  [[nodiscard]] LibStatus BasicUploadSF(uint8_t* out, size_t outSize, uint8_t flashTypeCode,
                                        uint32_t start, uint32_t end, ProgressCallback progress);
  // `count` sectors from firstSector on (the base's range erase).
  [[nodiscard]] LibStatus EraseSectorCount(uint32_t firstSector, uint32_t count,
                                           ProgressCallback progress);
  [[nodiscard]] LibStatus EraseSectorUnlessBypassed(uint32_t sectorIndex);

 private:
  // "bypass this" at [DBG] and true on the chips the twins serve.
  bool bypassed() const;
};

}  // namespace camlib
