// Chip core Core_057 (chip code 111): a form of the common download with a chip adjustment after
// ISP enable; flash ID through the command slots.
#pragma once

#include "camlib/cores/core_base.h"

class Core_057 : public MyCoreExtBase {
 public:
  using MyCoreExtBase::MyCoreExtBase;

  LibStatus Download_FW(const DownloadRequest& request) override;
  LibStatus Get_FlashType(uint8_t* flashTypeCode) override;
  LibStatus GetSubVersion(uint8_t* out) override;
};
