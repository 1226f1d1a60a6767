/*
 * Serves one core's downloads, flash type and subversion through the shared operations, and reads
 * flash that lies beyond its first 64 KiB through a bank register. Register 0x2C09 selects which
 * 64 KiB bank the flash window shows. bankedRead walks a range block by block and switches banks
 * as it crosses 64 KiB boundaries. Every read path here sets the bank back to 0 on the way out, so
 * later bank-0 reads need no register write. BasicUploadSF and Upload_Sector both reach bankedRead
 * through uploadRange, which first loads the command set for the flash type.
 */
#include "camlib/cores/core_057.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "camlib/common/debug_message.h"
#include "camlib/common/lib_guard.h"
#include "camlib/cores/common_download.h"
#include "camlib/cores/core_register_ops.h"
#include "camlib/flash/flash_access.h"
#include "camlib/flash/flash_identification.h"
#include "camlib/flash/zcore.h"

namespace camlib {

LibStatus Core_057::Download_FW(const DownloadRequest& request) {
  return RunCommonDownload(*this, kDownload057, request);
}

LibStatus Core_057::Get_FlashType(uint8_t* flashTypeCode) {
  return core_ops::GetFlashTypeOp(*this, "Core_057::Get_FlashType",
                                  core_ops::FlashIdSource::CommandSlots, flashTypeCode);
}

LibStatus Core_057::GetSubVersion(uint8_t* out) {
  return core_ops::GetSubVersionOp(*this, "Core_057::GetSubVersion", out);
}

namespace {

constexpr uint16_t kRegBank = 0x2C09;
constexpr uint32_t kBankSize = 0x10000;
// One bank holds 16 sectors of 4096 bytes.
constexpr uint32_t kSectorsPerBank = kBankSize / flash_xu::kSectorSize;

[[nodiscard]] LibStatus selectBank(MyCoreExtBase& core, uint64_t bank) {
  // Only the low 8 bits of the bank number reach the register.
  return core.SetASICRegister(kRegBank, static_cast<uint8_t>(bank));
}

// [start, end) through the window into dst, where dst[0] stands for flash address dstBase and
// dst holds at least end - dstBase bytes. The bank ends at 0 once a block read was reached.
[[nodiscard]] LibStatus bankedRead(MyCoreExtBase& core, uint8_t* dst, uint64_t dstBase,
                                   uint64_t start, uint64_t end, ProgressCallback progress) {
  ExtContext* ext = core.ext;
  uint32_t blockSize = 0;
  LibStatus s = flash_xu::queryLength(ext, flash_xu::kBlock, &blockSize);
  if (s != S_OK) {
    // No block control: 64-byte packets, which take the full address.
    uint8_t packet[flash_xu::kPacketSize];
    // This path selects no bank and sends the full address with each packet. The last packet
    // copies only what is left. For example, start 0 and end 100 read packets at 0 and 64, and the
    // second copies 36 bytes.
    for (uint64_t o = start; o < end; o += sizeof packet) {
      s = zcore::ReadFlash64(ext, static_cast<uint32_t>(o), sizeof packet, packet);
      if (s != S_OK) return s;
      std::memcpy(dst + (o - dstBase), packet, std::min<uint64_t>(sizeof packet, end - o));
    }
    return S_OK;
  }
  // A block size other than the sector size is queried once more, and that second answer is the
  // one used.
  if (blockSize != flash_xu::kSectorSize)
    s = flash_xu::queryLength(ext, flash_xu::kBlock, &blockSize);
  if (s == S_OK && blockSize == 0) {
    LIB_LOG(kLogErr, "Invalid block size 0\r\n");
    s = E_UNEXPECTED;
  }
  if (s != S_OK) return s;
  uint64_t bank = 0;
  std::vector<uint8_t> block(blockSize, 0xFF);
  // With 4096-byte blocks the device advances the address itself: it is set once.
  const bool advancing = blockSize == flash_xu::kSectorSize;
  // The address is set only for a non-empty range.
  if (advancing && start < end)
    s = flash_xu::setAddress(ext, flash_xu::kAddress, static_cast<uint32_t>(start));
  for (uint64_t o = start; s == S_OK && o < end; o += blockSize) {
    if (progress) progress(static_cast<int32_t>(o));
    // The bank starts at 0, so a range that stays below 0x10000 writes the register only in the
    // final reset. An offset of 0x10000 selects bank 1.
    if (o / kBankSize != bank) {
      bank = o / kBankSize;
      s = selectBank(core, bank);
      if (s != S_OK) break;
    }
    if (!advancing) s = flash_xu::setAddress(ext, flash_xu::kAddress, static_cast<uint32_t>(o));
    if (s == S_OK) s = flash_xu::logged(ext->XuGet(flash_xu::kBlock, blockSize, block.data()));
    // The last block copies only up to the end, so dst needs no slack past end - dstBase.
    if (s == S_OK)
      std::memcpy(dst + (o - dstBase), block.data(), std::min<uint64_t>(blockSize, end - o));
  }
  // The bank is reset even after a failure. A read error takes precedence over the reset's own
  // status.
  LibStatus reset = selectBank(core, 0);
  return s != S_OK ? s : reset;
}

// The range read after its checks: the command set loaded (its status not examined), the banked
// read, a failure reported.
[[nodiscard]] LibStatus uploadRange(MyCoreExtBase& core, uint8_t* dst, uint64_t dstBase,
                                    uint8_t flashTypeCode, uint64_t start, uint64_t end,
                                    ProgressCallback progress) {
  (void)core.UpdateFlashCommand(flashTypeCode);
  LibStatus s = bankedRead(core, dst, dstBase, start, end, progress);
  if (s != S_OK) LIB_LOG_HRESULT(s);
  return s;
}

}  // namespace

LibStatus Core_057::ReadFlashBlock(uint32_t address, uint32_t length, uint8_t* out) {
  const uint64_t bank = address / kBankSize;
  // Bank 0 addresses go straight to the base read without any register writes. Other addresses are
  // read with their bank selected, and the full address is passed on unchanged.
  if (bank == 0) return MyCoreExtBase::ReadFlashBlock(address, length, out);
  LibStatus s = selectBank(*this, bank);
  if (s == S_OK) s = MyCoreExtBase::ReadFlashBlock(address, length, out);
  LibStatus reset = selectBank(*this, 0);
  return s != S_OK ? s : reset;
}

LibStatus Core_057::BasicUploadSF(uint8_t* buffer, size_t bufferSize, uint8_t flashTypeCode,
                                  uint32_t start, uint32_t end, ProgressCallback progress) {
  LIB_LOG_IN("Core_057::BasicUploadSF");
  LIB_GUARD_EXT(ext);
  LIB_GUARD_PARAM(!buffer);
  if (end > bufferSize || start > end) {
    LIB_LOG(kLogErr, "Buffer too small\r\n");
    return E_INVALIDARG;
  }
  // With a destination base of 0, the buffer index equals the flash address, which is why end is
  // checked against bufferSize.
  return uploadRange(*this, buffer, 0, flashTypeCode, start, end, progress);
}

LibStatus Core_057::Upload_Sector(uint8_t* out, uint32_t sectorIndex, uint32_t flashTypeCode) {
  LIB_LOG_IN("Core_057::Upload_Sector");
  LIB_GUARD_EXT(ext);
  LIB_GUARD_PARAM(!out);
  LIB_LOG(kLogTrace, "In Upload_Sector()\r\n");
  if (!CHKInputFlashType(flashTypeCode) ||
      UpdateFlashCommand(static_cast<uint8_t>(flashTypeCode)) != S_OK) {
    return ERROR_INVALID_PARAMETER;
  }
  // Sectors 0 to 15 lie in bank 0 and select nothing. Sector 20, for example, selects bank 1
  // before the range read, and the range read then selects its own bank again as it goes.
  if (sectorIndex >= kSectorsPerBank) {
    LibStatus s = selectBank(*this, sectorIndex / kSectorsPerBank);
    if (s != S_OK) {
      LIB_LOG_HRESULT(s);
      (void)selectBank(*this, 0);
      return s;
    }
  }
  // The sector is read by the range read (its frame line included), into a buffer that holds
  // only the sector and stands for its flash offsets.
  const uint64_t address = uint64_t{sectorIndex & 0xFFFFFF} * flash_xu::kSectorSize;
  std::vector<uint8_t> sector(flash_xu::kSectorSize, 0);
  LIB_LOG_IN("Core_057::BasicUploadSF");
  LibStatus s = uploadRange(*this, sector.data(), address, static_cast<uint8_t>(flashTypeCode),
                            address, address + sector.size(), nullptr);
  if (s == S_OK) {
    std::memcpy(out, sector.data(), sector.size());
  } else {
    LIB_LOG(kLogTrace, "[0x%X] %s\r\n", static_cast<unsigned>(s), "Upload_Sector");
  }
  (void)selectBank(*this, 0);
  return s;
}

}  // namespace camlib
