// Chip core Core_061 (chip code 112): a form of the common download; flash ID through the command
// slots; the write-protect check, soft reset and unlock of the base.
#pragma once

#include "camlib/cores/core_base.h"

namespace camlib {

class Core_061 : public MyCoreExtBase {
 public:
  using MyCoreExtBase::MyCoreExtBase;

  LibStatus Download_FW(const DownloadRequest& request) override;
  LibStatus Get_FlashType(uint8_t* flashTypeCode) override;
  LibStatus GetSubVersion(uint8_t* out) override;
};

}  // namespace camlib
