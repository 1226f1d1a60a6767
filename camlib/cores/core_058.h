// Chip core Core_058 (chip code 107 and every chip no other core claims): the reference form of
// the common download, the flash ID read through the command slots, its own write-protect check
// (pin bit 2) and the boot-ROM entry through ISP, sector 0 and a chip reset.
#pragma once

#include "camlib/cores/core_base.h"

namespace camlib {

class Core_058 : public MyCoreExtBase {
 public:
  using MyCoreExtBase::MyCoreExtBase;

  LibStatus Download_FW(const DownloadRequest& request) override;
  LibStatus Get_FlashType(uint8_t* flashTypeCode) override;
  LibStatus GetSubVersion(uint8_t* out) override;
  LibStatus CheckWriteProtected() override;
  LibStatus ResetToROMBeforeDL() override;
};

}  // namespace camlib
