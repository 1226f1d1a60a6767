// Chip core Core_032F (chip code 108, the module chip): a form of the common download whose flash
// ID is read through the SPI master registers, the module download through the chip's download
// engine, the soft reset by ending the ISP state, an unlock whose outcome does not hold the
// caller up. It has no sub-version read.
#pragma once

#include "camlib/cores/core_base.h"

namespace camlib {

class Core_032F : public MyCoreExtBase {
 public:
  using MyCoreExtBase::MyCoreExtBase;

  LibStatus Download_FW(const DownloadRequest& request) override;
  LibStatus DownloadMCM(const ModuleDownloadRequest& request) override;
  LibStatus Get_FlashType(uint8_t* flashTypeCode) override;
  LibStatus GetSubVersion(uint8_t* out) override;
  LibStatus SoftReset() override;
  LibStatus Flash_Unlock(uint8_t flashTypeCode) override;
};

}  // namespace camlib
