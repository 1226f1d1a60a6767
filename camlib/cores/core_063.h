// Chip core Core_063 (chip code 114): flash ID through the command slots (only a clean ID
// counts), write-protect pin bit 2, boot-ROM entry through ISP, sector 0 and its own reset.
#pragma once

#include "camlib/cores/core_base.h"
#include "camlib/cores/download_options.h"

class Core_063 : public MyCoreExtBaseCustom {
 public:
  LibStatus Download_FW(uint8_t* image, uint32_t imageSize, uint8_t flashTypeCode,
                        int32_t reserved1, int32_t reserved2, uint8_t* stage, uint8_t* percent,
                        int32_t resetAfter, int32_t eraseWhole, ProgressCallback progress,
                        const DownloadOptions* options);
  LibStatus Get_FlashType(uint8_t* flashTypeCode);
  LibStatus CheckWriteProtected();
  LibStatus ResetToROMBeforeDL();
  LibStatus SoftReset();
};
class Core_063_Custom : public Core_063 {};
