// Chip cores Core_062C (chip code 113, variant "v") and Core_065 (chip code 115): the twins of
// Core_062 on the SPI command port, identical to each other. They have no flash download and
// cannot be sent into the boot ROM by the host; unlike Core_062 they act on every chip they
// serve (no bypass). One class serves both; the core table gives each its own name, which is the
// name of its frame lines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "camlib/cores/spi_port_core.h"

namespace camlib {

class Core_062C : public SpiPortCore {
 public:
  using SpiPortCore::SpiPortCore;

  // "Error: No implement" four times, E_NOTIMPL: nothing is written.
  [[nodiscard]] LibStatus Download_FW(const DownloadRequest& request) override;
  // E_NOTIMPL without a frame line.
  [[nodiscard]] LibStatus ResetToROMBeforeDL() override;
  // 4 bytes at (device code offset | 0x92).
  [[nodiscard]] LibStatus GetSubVersion(uint8_t* out) override;

  // Device reads in the twins' form (core_062_device.h): the code offset always from the boot
  // header, the custom sector through the pointer at code | 0x138.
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
};

using Core_065 = Core_062C;

}  // namespace camlib
