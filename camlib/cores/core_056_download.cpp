// Core_056::Download_FW: the mode decision, the plain procedure, the custom block and shading
// table steps around the extended one, and the prefix fix-up.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/clock.h"
#include "camlib/common/debug_message.h"
#include "camlib/common/lib_guard.h"
#include "camlib/cores/core_056.h"
#include "camlib/cores/core_register_ops.h"
#include "camlib/cores/device_prefix.h"
#include "camlib/cores/download_steps.h"
#include "camlib/cores/header_last_pass.h"
#include "camlib/flash/flash_access.h"

namespace camlib {

namespace {

namespace P = device_prefix;

constexpr uint16_t kExtendedCommand = 0x20DA;  // bit 0: extended ISP running
constexpr uint16_t kFirmwareState = 0x20D9;    // bit 7: extended mode
constexpr uint8_t kStateExtended = 0x80;
constexpr uint8_t kStateWrittenByOption = 2;

constexpr uint32_t kOptionKeepSlotFields = 0x02;
constexpr uint32_t kOptionStateTwo = 0x10;
constexpr uint32_t kOptionCustomBlock = 0x20;
constexpr uint32_t kOptionKeepShading = 0x40;

constexpr uint8_t kExtensionFlashType = 83;  // what flash type code 0 stands for
constexpr uint8_t kChipEraseSlot = 8;        // the chip-erase command of the device
constexpr uint8_t kDisabledOpcode = 0xFF;
constexpr uint8_t kFirstPage32Type = 68;  // flash types 68 to 71 have no chip erase slot
constexpr uint8_t kLastPage32Type = 71;
constexpr uint32_t kPlainEraseWaitMs = 500;
constexpr uint32_t kEraseSleepReportedMs = 50;
constexpr uint32_t kResetWaitMs = 100;
constexpr uint32_t kPieceSize = 1024;
constexpr uint32_t kPieceRetryWaitMs = 10;
constexpr uint32_t kSectorSize = 4096;

// The caller's custom block of option 0x20: the record's address in the option's data (all
// eight bytes, least significant first, on this 64-bit build), then in the record a byte that is
// not used, the big-endian flash address W and the 4096-byte block from byte 5.
struct CustomBlock {
  uint32_t address = 0;
  const uint8_t* block = nullptr;
};
constexpr uint32_t kRecordAddress = 1;
constexpr uint32_t kRecordBlock = 5;
constexpr char kCustomMark[] = "QUIL";

CustomBlock customBlockOf(std::span<const uint8_t> data) {
  uintptr_t pointer = 0;
  for (size_t i = 0; i < sizeof pointer && i < data.size(); ++i)
    pointer |= static_cast<uintptr_t>(data[i]) << (8 * i);
  CustomBlock c;
  if (pointer == 0) return c;
  const auto* record = reinterpret_cast<const uint8_t*>(pointer);
  c.address = static_cast<uint32_t>(record[kRecordAddress]) << 24 |
              static_cast<uint32_t>(record[kRecordAddress + 1]) << 16 |
              static_cast<uint32_t>(record[kRecordAddress + 2]) << 8 | record[kRecordAddress + 3];
  c.block = record + kRecordBlock;
  return c;
}

// The classic flash-download pass in this core's words.
const HeaderLastTexts kPlainTexts = {
    .writeStart = {kLogInf, "Start write data to flash.\r\n"},
    .writeStartBytes = "Start write %d bytes to flash.\r\n",
    .writeFinished = {kLogInf, "Write finished\n"},
    .readBack = {kLogInf, "Read back to check\n"},
    .readBackBmk = "Read back to check\n",
    .readFinished = "Read Finished\n",
    .compareFail = "Compare fail.\n",
    .lastOneLevel = kLogInf,
    .compareSuccess = "Compare success\n",
    .writeLastOne = "Write last one\n",
    .firstWriteFail = "Write 1st 1K fail.\n",
    .checkingLastOne = {kLogInf, "Checking last one\n"},
    .firstCheckFail = "Write 1K fail\n",
    .allDone = {kLogInf, "All done\n"},
    .skipFlashTypeByte = false,
    .firstDifference = "Compare diff addr @ %d (0x%X)\n",
};

}  // namespace

LibStatus Core_056::Download_FW(const DownloadRequest& r) {
  const std::string name = frameName("Download_FW");
  LIB_LOG_IN(name.c_str());
  LIB_GUARD_EXT(ext);
  LIB_GUARD_PARAM(!r.image);
  DownloadProgress progress(r.stage, r.percent, r.progress);
  progress.Report(DownloadProgress::kStageStarted, 5);
  uint8_t regDA = 0, regD9 = 0;
  (void)ReadAsicRegister(ext, kExtendedCommand, &regDA);
  (void)ReadAsicRegister(ext, kFirmwareState, &regD9);
  // A flash type code of 0 stands for type 83, and that value is what the body and the flash
  // command update receive.
  const uint8_t flashType = r.flashTypeCode == 0 ? kExtensionFlashType : r.flashTypeCode;

  // The body runs first. With option 0x02 the prefix fix-up then runs even if the body failed. Its
  // status replaces only an S_OK result, so the body's own failure is the one returned.
  LibStatus result = downloadBody(r, flashType, regDA, regD9);
  if (HasDownloadOption(r.options, kOptionKeepSlotFields)) {
    LibStatus fixUp = prefixFixUp(r);
    if (result == S_OK) result = fixUp;
  }
  // The reset and its 100 ms wait happen after both the body and the fix-up, whatever they
  // returned.
  if (r.resetAfter) {
    (void)SoftReset();
    base::clock().sleepMs(kResetWaitMs);
  }
  progress.Report(DownloadProgress::kStageEnded, 100);
  LIB_LOG_OUT(name.c_str());
  return result;
}

LibStatus Core_056::downloadBody(const DownloadRequest& r, uint8_t flashType, uint8_t regDA,
                                 uint8_t regD9) {
  LIB_LOG(kLogDbg, "Update flash command");
  LibStatus s = UpdateFlashCommand(flashType);
  if (s != S_OK) return s;
  // Outside the flash types 68 to 71, the chip-erase command slot 8 is given opcode 0xFF before
  // any erase. Types 68 to 71 have no such slot and are left alone.
  if (flashType < kFirstPage32Type || flashType > kLastPage32Type) {
    s = flash_xu::setByte(ext, flash_xu::kCommandSlot, kChipEraseSlot);
    if (s == S_OK) s = flash_xu::setByte(ext, flash_xu::kCommandOpcode, kDisabledOpcode);
    if (s != S_OK) return s;
  }
  uint32_t sectors = download_steps::SectorsOf(r.imageSize);
  // With erase-whole, the count becomes the larger of the flash's sector count and the image's.
  // For example, a flash of 0x80000 bytes gives 128 sectors, which outweighs a smaller image
  // count.
  if (r.eraseWhole)
    sectors =
        std::max(download_steps::FlashSizeForWholeErase(*this, flashType) / kSectorSize, sectors);
  LIB_LOG(kLogDbg, "## Erase %d sectors ##\r\n", static_cast<int>(sectors));
  s = Flash_Unlock(flashType);
  if (s != S_OK) return s;
  // Option 0x10 writes 2 into the state register and reads it back. The mode test below then uses
  // that read-back, not the value read at the start. The value 2 itself has bit 7 clear.
  if (HasDownloadOption(r.options, kOptionStateTwo)) {
    (void)WriteAsicRegister(ext, kFirmwareState, kStateWrittenByOption);
    (void)ReadAsicRegister(ext, kFirmwareState, &regD9);
  }
  // Extended mode applies on chip code 110 when bit 0 of 0x20DA is set, or on any chip when bit 7
  // of 0x20D9 is set. Both register values start at 0 before their reads.
  const bool extended = (ext->chipCode == 110 && (regDA & 0x01)) || (regD9 & kStateExtended);
  if (!extended) return downloadPlain(r, flashType, sectors);

  // The custom block goes into the image at its address and, after the download, on its own
  // into the flash there; the image bytes it covered are put back.
  std::span<const uint8_t> optionData;
  CustomBlock custom;
  std::vector<uint8_t> saved;
  if (HasDownloadOption(r.options, kOptionCustomBlock, &optionData)) {
    // A zero pointer in the option data leaves block null. The marker test is then skipped and the
    // option counts as unmarked.
    custom = customBlockOf(optionData);
    if (custom.block && std::memcmp(custom.block, kCustomMark, 4) == 0) {
      LIB_LOG(kLogDbg, "found marker\r\n");
      // The sum is taken in 64 bits so that an address near 0xFFFFFFFF cannot wrap past the size
      // check. When the block does not fit, the image is left unchanged, but block stays set and
      // is still written on its own after the download.
      if (static_cast<uint64_t>(custom.address) + kSectorSize <= r.imageSize) {
        saved.assign(r.image + custom.address, r.image + custom.address + kSectorSize);
        std::memcpy(r.image + custom.address, custom.block, kSectorSize);
      }
    } else {
      LIB_LOG(kLogDbg, "no marker.\r\n");
      custom.block = nullptr;
    }
  }
  std::vector<uint8_t> shading;
  uint32_t shadingAddress = 0;
  if (HasDownloadOption(r.options, kOptionKeepShading)) {
    LIB_LOG(kLogDbg, "Magic 88\r\n");
    std::vector<uint8_t> table(kSectorSize);
    // The status of this lookup is overwritten by the download below, so a missing or unreadable
    // shading table never fails the download. Only a nonzero address keeps the table.
    s = GetDeviceShadingTable(table.data(), flashType, &shadingAddress);
    if (s == E_NOTIMPL) {
      LIB_LOG(kLogDbg, "Shading table not found.\r\n");
    } else if (shadingAddress != 0) {
      shading = std::move(table);
    } else {
      LIB_LOG(kLogErr, "unknown shading address.\r\n");
    }
  }

  s = DownloadExtended(r.image, r.imageSize, flashType, r.stage, r.percent, r.eraseWhole,
                       r.progress, HasDownloadOption(r.options, kOptionKeepSlotFields));
  // The image bytes under the custom block are put back before the download status is checked. The
  // caller's buffer therefore returns unchanged even when the download failed.
  if (!saved.empty()) std::memcpy(r.image + custom.address, saved.data(), kSectorSize);
  if (s != S_OK) return s;
  if (custom.block) {
    // The sector index is the address divided by 4096. For example, 0x23000 gives sector 35, which
    // is erased before its four pieces are written.
    s = EraseSectorXu(custom.address / kSectorSize);
    if (s == S_OK) s = writeSector4Pieces(custom.address, custom.block);
    if (s != S_OK) return s;
  }
  // The shading table is rewritten after the custom block. If both sit in the same sector, the
  // later erase removes the custom block.
  if (!shading.empty()) {
    LIB_LOG(kLogDbg, "Keep shading table.\r\n");
    s = EraseSectorXu(shadingAddress / kSectorSize);
    if (s == S_OK) s = writeSector4Pieces(shadingAddress, shading.data());
  }
  return s;
}

LibStatus Core_056::downloadPlain(const DownloadRequest& r, uint8_t flashType, uint32_t sectors) {
  uint8_t* image = r.image;
  uint32_t size = r.imageSize;
  std::vector<uint8_t> grown;
  // The vector handed over here is declared in this method, so it lives until WriteHeaderLast has
  // finished with the image.
  if (HasDownloadOption(r.options, kOptionKeepShading))
    (void)KeepDeviceShadingTable(image, size, grown, flashType);
  base::clock().sleepMs(kPlainEraseWaitMs);
  LIB_LOG(kLogDbg, "Start erase %d sectors\r\n", static_cast<int>(sectors));
  LIB_LOG(kLogBmk, "Start erase %d sectors.(each se sleep %d ms)\r\n", static_cast<int>(sectors),
          static_cast<int>(kEraseSleepReportedMs));
  // Erasing always starts at sector 0 and covers the count worked out in the body, including the
  // whole-flash count when that option is set.
  LibStatus s = EraseSectorRangeXu(0, sectors, r.progress);
  LIB_LOG(kLogBmk, "Erase finished\r\n");
  if (s != S_OK) {
    LIB_LOG(kLogDbg, "Sector erase fail.");
    return s;
  }
  LIB_LOG(kLogDbg, "Erase finished\r\n");
  LIB_LOG(kLogDbg, "Get property size\r\n");
  uint32_t block = 0;
  s = download_steps::QueryBlockSize(ext, &block);
  if (s != S_OK) return s;
  DownloadProgress progress(r.stage, r.percent, r.progress);
  // The callback passed here only erases sector 0. When and whether it runs is decided by
  // WriteHeaderLast.
  return WriteHeaderLast(*this, image, size, block, progress, kPlainTexts,
                         [this] { return EraseSectorXu(0); });
}

// A sector written in four 1024-byte pieces, each retried once.
LibStatus Core_056::writeSector4Pieces(uint32_t address, const uint8_t* data) {
  // The pieces start at offsets 0, 1024, 2048 and 3072. A piece that fails twice ends the sector
  // with that status, and the later pieces are not written.
  for (uint32_t piece = 0; piece < kSectorSize; piece += kPieceSize) {
    LibStatus s = WriteFlashBlock(address + piece, kPieceSize, data + piece);
    // A device that is gone is not retried; its status is returned at once.
    if (s == kStatusDeviceGone) return s;
    if (s != S_OK) {
      LIB_LOG(kLogErr, "write %d fail, retry..\r\n", static_cast<int>(piece));
      base::clock().sleepMs(kPieceRetryWaitMs);
      s = WriteFlashBlock(address + piece, kPieceSize, data + piece);
      if (s != S_OK) return s;
      LIB_LOG(kLogDbg, "retry write %d ok\r\n", static_cast<int>(piece));
    }
  }
  return S_OK;
}

// Option 0x02 after any download: the image's slot fields go into the device prefix.
LibStatus Core_056::prefixFixUp(const DownloadRequest& r) {
  uint32_t block = 0;
  LibStatus s = flash_xu::queryLength(ext, flash_xu::kBlock, &block);
  if (s != S_OK) return s;
  if (block == 0) return E_UNEXPECTED;
  // The span is 4096 rounded up to a whole number of blocks, so that the last block read cannot
  // run past the buffer. For example, a block of 3000 gives a span of 6000.
  const uint32_t span = (kSectorSize + block - 1) / block * block;
  std::vector<uint8_t> sector(span, 0xFF);
  for (uint32_t o = 0; o < kSectorSize; o += block) {
    s = ReadFlashBlock(P::kAddress + o, block, sector.data() + o);
    if (s != S_OK) return s;
  }
  for (const P::Slot& slot : P::kSlots) {
    for (uint32_t field : {slot.fieldA, slot.fieldB}) {
      for (uint32_t i = 0; i < P::kFieldSize; ++i) {
        const uint64_t at = P::kAddress + field + i;
        // Each field byte is taken from the image at its own flash address. Bytes past the end of
        // the image become 0xFF, so an image shorter than the prefix address clears every field.
        sector[field + i] = at < r.imageSize ? r.image[at] : 0xFF;
      }
    }
  }
  // The prefix sector is erased only after every block has been read and patched in memory, so a
  // read failure leaves the flash untouched.
  s = EraseSectorXu(P::kSector);
  if (s != S_OK) return s;
  for (uint32_t o = 0; o < kSectorSize; o += block) {
    if (WriteFlashBlock(P::kAddress + o, block, sector.data() + o) == S_OK) {
      LIB_LOG(kLogDbg, "Tricky ok\n");
    } else {
      LIB_LOG(kLogErr, "Write prefix data fail\n");
    }
  }
  return S_OK;
}

}  // namespace camlib
