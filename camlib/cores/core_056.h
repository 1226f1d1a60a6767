// Chip core Core_056 (chip code 110): flash access through the SPI command port, write-protect
// pin bit 3, boot-ROM entry through the firmware's command registers, a reset chosen by the chip
// id register. Its download runs the plain procedure (code at flash 0) or, when the chip is in
// its extended mode, the extended one (code at the slot the device prefix in sector 7 selects),
// keeping the device's lens shading table and putting a caller's custom block on request.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "camlib/cores/spi_port_core.h"

namespace camlib {

class Core_056 : public SpiPortCore {
 public:
  using SpiPortCore::SpiPortCore;

  [[nodiscard]] LibStatus Download_FW(const DownloadRequest& request) override;
  // The sub-version (2 bytes into out) at code offset | 0x2092, the running firmware's custom
  // sector (4 bytes are read there).
  [[nodiscard]] LibStatus GetSubVersion(uint8_t* out) override;
  [[nodiscard]] LibStatus CheckWriteProtected() override;
  [[nodiscard]] LibStatus ResetToROMBeforeDL() override;
  [[nodiscard]] LibStatus SoftReset() override;

  // The extended procedure of Download_FW.
  [[nodiscard]] LibStatus DownloadExtended(const uint8_t* image, uint32_t size,
                                           uint8_t flashTypeCode, uint8_t* stage, uint8_t* percent,
                                           int32_t eraseWhole, ProgressCallback progress,
                                           bool keepSlotFields);

  // Where the running firmware's code begins in the flash: 0 in the plain mode, the selected
  // slot's code offset in the extended mode.
  [[nodiscard]] LibStatus GetDeviceCodeOffset(uint32_t* offset);
  // The custom sector ("QUIL") at code offset | 0x2000; address 0 and E_NOTIMPL without one.
  [[nodiscard]] LibStatus GetDeviceCustomSector(uint32_t* address);
  // The 4096 bytes of the custom sector into out (at out + address with `place`; out must then
  // hold address + 4096 bytes), and its address.
  [[nodiscard]] LibStatus GetDeviceCustomData(uint8_t flashTypeCode, std::span<uint8_t> out,
                                              uint32_t* address, bool place);
  // The lens shading table ("PWEN"), the sector after the custom sector (or sector 1 without
  // one): 4096 bytes into out and its address; E_NOTIMPL when the sector holds no table.
  [[nodiscard]] LibStatus GetDeviceShadingTable(uint8_t out[4096], uint8_t flashTypeCode,
                                                uint32_t* address);
  // Puts the device's shading table into the image about to be written. An image that does not
  // reach past the table is continued in `grown` (zero-filled up to the table), and image and
  // size then name that copy.
  [[nodiscard]] LibStatus KeepDeviceShadingTable(uint8_t*& image, uint32_t& size,
                                                 std::vector<uint8_t>& grown,
                                                 uint8_t flashTypeCode);
  // Reads the flash range [start, end) into the same offsets of out (at least `end` bytes).
  [[nodiscard]] LibStatus BasicUploadSF(std::span<uint8_t> out, uint32_t start, uint32_t end,
                                        ProgressCallback progress);
  // The range erase of this chip, [first, end) through the flash address control: the code
  // header invalidated, then the sectors, last first.
  [[nodiscard]] LibStatus EraseSectorRangeXu(uint32_t first, uint32_t end,
                                             ProgressCallback progress);
  // One sector through the flash address control ("SE:n" at [DBG]).
  [[nodiscard]] LibStatus EraseSectorXu(uint32_t sector);
  // Two zero bytes at code offset | 0x100.
  [[nodiscard]] LibStatus InvalidateCodeHeader();

 private:
  [[nodiscard]] LibStatus downloadBody(const DownloadRequest& request, uint8_t flashType,
                                       uint8_t regDA, uint8_t regD9);
  [[nodiscard]] LibStatus downloadPlain(const DownloadRequest& request, uint8_t flashType,
                                        uint32_t sectors);
  [[nodiscard]] LibStatus prefixFixUp(const DownloadRequest& request);
  [[nodiscard]] LibStatus writeSector4Pieces(uint32_t address, const uint8_t* data);
};

}  // namespace camlib
