// Chip core Core_032 (chip code 105): a form of the common download whose flash ID is read
// through the SPI master registers; it unlocks the flash with a status register write and erases
// behind an invalidated boot header.
#pragma once

#include "camlib/cores/core_base.h"

namespace camlib {

class Core_032 : public MyCoreExtBase {
 public:
  using MyCoreExtBase::MyCoreExtBase;

  [[nodiscard]] LibStatus Download_FW(const DownloadRequest& request) override;
  [[nodiscard]] LibStatus Get_FlashType(uint8_t* flashTypeCode) override;
  [[nodiscard]] LibStatus GetSubVersion(uint8_t* out) override;
  [[nodiscard]] LibStatus Flash_Unlock(uint8_t flashTypeCode) override;
};

}  // namespace camlib
