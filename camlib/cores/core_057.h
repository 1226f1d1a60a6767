// Chip core Core_057 (chip code 111): a form of the common download with a chip adjustment after
// ISP enable; flash ID through the command slots. It reads its flash through a 64 KB window:
// register 0x2C09 selects the bank that the block reads (controls 14 and 15) see, so its block
// read, its sector read and its range read select the bank beyond 64 KB and leave it at 0.
#pragma once

#include "camlib/cores/core_base.h"

namespace camlib {

class Core_057 : public MyCoreExtBase {
 public:
  using MyCoreExtBase::MyCoreExtBase;

  LibStatus Download_FW(const DownloadRequest& request) override;
  LibStatus Get_FlashType(uint8_t* flashTypeCode) override;
  LibStatus GetSubVersion(uint8_t* out) override;
  LibStatus ReadFlashBlock(uint32_t address, uint32_t length, uint8_t* out) override;
  LibStatus Upload_Sector(uint8_t* out, uint32_t sectorIndex, uint32_t flashTypeCode) override;
  // Reads [start, end) into the same offsets of buffer (bufferSize bytes, at least end).
  LibStatus BasicUploadSF(uint8_t* buffer, size_t bufferSize, uint8_t flashTypeCode, uint32_t start,
                          uint32_t end, ProgressCallback progress);
};

}  // namespace camlib
