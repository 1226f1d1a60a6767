// Chip core Core_033 (chip code 109): a form of the common download without ISP enable, ending
// with its own reset sequence; boot-ROM entry by erasing sector 0.
#pragma once

#include "camlib/cores/core_base.h"

namespace camlib {

class Core_033 : public MyCoreExtBase {
 public:
  using MyCoreExtBase::MyCoreExtBase;

  LibStatus Download_FW(const DownloadRequest& request) override;
  LibStatus Get_FlashType(uint8_t* flashTypeCode) override;
  LibStatus GetSubVersion(uint8_t* out) override;
  LibStatus ResetToROMBeforeDL() override;
  LibStatus SoftReset() override;
};

}  // namespace camlib
