// Chip core Core_039 (chip code 106): flash ID through the command slots, sub-version from the
// firmware header. Its download goes through the chip's download engine.
#pragma once

#include "camlib/cores/core_base.h"
#include "camlib/cores/download_options.h"

class Core_039 : public MyCoreExtBaseCustom {
 public:
  LibStatus Download_FW(uint8_t* image, uint32_t imageSize, uint8_t flashTypeCode,
                        int32_t reserved1, int32_t reserved2, uint8_t* stage, uint8_t* percent,
                        int32_t resetAfter, int32_t eraseWhole, ProgressCallback progress,
                        const DownloadOptions* options);
  LibStatus GetSubVersion(uint8_t* out);
  LibStatus Get_FlashType(uint8_t* flashTypeCode);
  LibStatus ResetToROMBeforeDL();
};
class Core_039_Custom : public Core_039 {};
