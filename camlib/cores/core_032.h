// Chip core Core_032 (chip code 105): a form of the common download whose flash ID is read
// through the SPI master registers; it unlocks the flash with a status register write and erases
// behind an invalidated boot header.
#pragma once

#include "camlib/cores/core_base.h"

namespace camlib {

class Core_032 : public MyCoreExtBase {
 public:
  using MyCoreExtBase::MyCoreExtBase;

  LibStatus Download_FW(const DownloadRequest& request) override;
  LibStatus Get_FlashType(uint8_t* flashTypeCode) override;
  LibStatus GetSubVersion(uint8_t* out) override;
  LibStatus Flash_Unlock(uint8_t flashTypeCode) override;

  // Erases sectors count - 1 down to first, without the ISP check of the base's range erase.
  LibStatus SectorEraseRange(uint32_t first, uint32_t count, ProgressCallback progress);
};

}  // namespace camlib
