// Chip core Core_039 (chip code 106): flash ID through the command slots, sub-version from the
// firmware header. Its download goes through the chip's download engine.
#pragma once

#include "camlib/cores/core_base.h"

namespace camlib {

class Core_039 : public MyCoreExtBase {
 public:
  using MyCoreExtBase::MyCoreExtBase;

  LibStatus Download_FW(const DownloadRequest& request) override;
  LibStatus Get_FlashType(uint8_t* flashTypeCode) override;
  LibStatus GetSubVersion(uint8_t* out) override;
};

}  // namespace camlib
