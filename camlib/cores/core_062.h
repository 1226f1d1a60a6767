// Chip cores Core_062 (chip code 113, variants "t" and "u") and Core_062C (variant "v"): flash
// access through the SPI command port, write-protect pin bit 0 or the host-released pin,
// firmware commands through register 0x20D8.
#pragma once

#include "camlib/cores/core_base.h"
#include "camlib/cores/download_options.h"

class Core_062 : public MyCoreExtBaseCustom {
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
class Core_062_Custom : public Core_062 {};

class Core_062C : public MyCoreExtBaseCustom {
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
class Core_062C_Custom : public Core_062C {};
