// Chip cores Core_032 (chip code 105) and Core_032F (chip code 108): variants of the common
// download procedure on chips whose flash ID is read through the SPI master registers; both
// unlock the flash with a status register write.
#pragma once

#include "camlib/cores/core_base.h"
#include "camlib/cores/download_options.h"

class Core_032 : public MyCoreExtBaseCustom {
 public:
  LibStatus Download_FW(uint8_t* image, uint32_t imageSize, uint8_t flashTypeCode,
                        int32_t reserved1, int32_t reserved2, uint8_t* stage, uint8_t* percent,
                        int32_t resetAfter, int32_t eraseWhole, ProgressCallback progress,
                        const DownloadOptions* options);
  LibStatus GetSubVersion(uint8_t* out);
  LibStatus Get_FlashType(uint8_t* flashTypeCode);
  LibStatus ResetToROMBeforeDL();
  LibStatus Flash_Unlock(uint8_t flashTypeCode);
  // Erases sectors count - 1 down to first, without the ISP check of the base's range erase.
  LibStatus SectorEraseRange(uint32_t first, uint32_t count, ProgressCallback progress);
};
class Core_032_Custom : public Core_032 {};

class Core_032F : public MyCoreExtBaseCustom {
 public:
  LibStatus Download_FW(uint8_t* image, uint32_t imageSize, uint8_t flashTypeCode,
                        int32_t reserved1, int32_t reserved2, uint8_t* stage, uint8_t* percent,
                        int32_t resetAfter, int32_t eraseWhole, ProgressCallback progress,
                        const DownloadOptions* options);
  LibStatus GetSubVersion(uint8_t* out);
  LibStatus Get_FlashType(uint8_t* flashTypeCode);
  LibStatus ResetToROMBeforeDL();
  LibStatus SoftReset();
  LibStatus Flash_Unlock(uint8_t flashTypeCode);
};
class Core_032F_Custom : public Core_032F {};
