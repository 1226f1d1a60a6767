// Chip core Core_061 (chip code 112): a variant of the common download procedure; flash ID
// through the command slots; the write-protect check, soft reset and unlock of the base.
#pragma once

#include "camlib/cores/core_base.h"
#include "camlib/cores/download_options.h"

class Core_061 : public MyCoreExtBaseCustom {
 public:
  LibStatus Download_FW(uint8_t* image, uint32_t imageSize, uint8_t flashTypeCode,
                        int32_t reserved1, int32_t reserved2, uint8_t* stage, uint8_t* percent,
                        int32_t resetAfter, int32_t eraseWhole, ProgressCallback progress,
                        const DownloadOptions* options);
  LibStatus GetSubVersion(uint8_t* out);
  LibStatus Get_FlashType(uint8_t* flashTypeCode);
  LibStatus ResetToROMBeforeDL();
};
class Core_061_Custom : public Core_061 {};
