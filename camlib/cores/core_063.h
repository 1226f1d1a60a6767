// Chip core Core_063 (chip code 114): flash ID through the command slots (only a clean ID
// counts), write-protect pin bit 2, boot-ROM entry through ISP, sector 0 and its own reset. Its
// download writes the flash, the OTP or the EEPROM.
#pragma once

#include "camlib/cores/core_base.h"

class Core_063 : public MyCoreExtBase {
 public:
  using MyCoreExtBase::MyCoreExtBase;

  LibStatus Download_FW(const DownloadRequest& request) override;
  LibStatus Get_FlashType(uint8_t* flashTypeCode) override;
  LibStatus CheckWriteProtected() override;
  LibStatus ResetToROMBeforeDL() override;
  LibStatus SoftReset() override;
};
