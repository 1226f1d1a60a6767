// Chip core Core_065 (chip code 115): the twin of Core_062 on the SPI command port. Its custom
// object also knows the set of cores it lives in.
#pragma once

#include "camlib/cores/core_base.h"
#include "camlib/cores/download_options.h"

class CoreInterface;

class Core_065 : public MyCoreExtBaseCustom {
 public:
  LibStatus Download_FW(uint8_t* image, uint32_t imageSize, uint8_t flashTypeCode,
                        int32_t reserved1, int32_t reserved2, uint8_t* stage, uint8_t* percent,
                        int32_t resetAfter, int32_t eraseWhole, ProgressCallback progress,
                        const DownloadOptions* options);
  LibStatus GetSubVersion(uint8_t* out);
  LibStatus Get_FlashType(uint8_t* flashTypeCode);
  LibStatus CheckWriteProtected();
  LibStatus ResetToROMBeforeDL();
  LibStatus SoftReset();
  LibStatus Flash_Unlock(uint8_t flashTypeCode);
  LibStatus sfSpiBusyWait();
  LibStatus ReadSF_Method(uint8_t out[3], uint8_t opcode);
};
class Core_065_Custom : public Core_065 {
 public:
  CoreInterface* cores = nullptr;
};
