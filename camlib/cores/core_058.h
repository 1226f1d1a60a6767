// Chip core Core_058 (chip code 107 and every chip no other core claims): the reference form of
// the common download procedure, the flash ID read through the command slots, its own
// write-protect check (pin bit 2) and the boot-ROM entry through ISP, sector 0 and a chip reset.
#pragma once

#include "camlib/cores/core_base.h"
#include "camlib/cores/download_options.h"

class Core_058 : public MyCoreExtBaseCustom {
 public:
  LibStatus Download_FW(uint8_t* image, uint32_t imageSize, uint8_t flashTypeCode,
                        int32_t reserved1, int32_t reserved2, uint8_t* stage, uint8_t* percent,
                        int32_t resetAfter, int32_t eraseWhole, ProgressCallback progress,
                        const DownloadOptions* options);
  LibStatus GetSubVersion(uint8_t* out);
  LibStatus Get_FlashType(uint8_t* flashTypeCode);
  LibStatus CheckWriteProtected();
  LibStatus ResetToROMBeforeDL();
};
class Core_058_Custom : public Core_058 {};
