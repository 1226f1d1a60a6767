// Range downloads, range reads and dumps, the range erase, the boot-header invalidation, the
// write-protect check and the shading sector.
#include "camlib/flash/flash_composite.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/clock.h"
#include "camlib/common/debug_message.h"
#include "camlib/common/lib_guard.h"
#include "camlib/flash/flash_block_path.h"
#include "camlib/flash/flash_tables.h"
#include "camlib/flash/zcore.h"

namespace camlib {

using namespace flash_xu;

namespace {

constexpr uint8_t kChipVariantDfu = 'v';  // chip code 113 in its DFU mode

// True only when the code's low byte carries the interleaved-32 quirk and the chip code is 102,
// 103 or 104; BasicDownloadXU then hands the whole range to BasicDownloadMX32.
bool isInterleavedPath(uint32_t flashTypeCode, uint8_t chipCode) {
  uint8_t code = static_cast<uint8_t>(flashTypeCode);
  bool type = flash_tables::hasQuirk(code, flash_tables::kQuirkInterleaved32);
  return type && chipCode >= 102 && chipCode <= 104;
}

void reportWriting(uint8_t* stageOut, uint8_t* percentOut, uint64_t offset, uint64_t start,
                   uint64_t end) {
  // Without stageOut nothing is reported, even when percentOut is given.
  if (!stageOut) return;
  *stageOut = 23;
  // Maps write progress onto 5..95. Example: start 0, end 0x10000, offset 0x8000 gives 0x8000 * 90
  // / 0x10000 + 5 = 50. Callers only report while offset < end, so end - start is nonzero here.
  if (percentOut) *percentOut = static_cast<uint8_t>((offset - start) * 90 / (end - start) + 5);
}

// A device that reports a block size of 0 would never move on.
[[nodiscard]] LibStatus checkBlockSize(uint32_t blockSize) {
  if (blockSize != 0) return S_OK;
  LIB_LOG(kLogErr, "Block size 0\r\n");
  return E_UNEXPECTED;
}

// Copies a block read at flash address `address` into dst, where dst[0] stands for flash
// address dstBase and dst holds dstSize bytes; what falls outside dst is dropped.
void placeBlock(const uint8_t* block, uint32_t length, uint64_t address, uint8_t* dst,
                uint64_t dstBase, uint64_t dstSize) {
  // A block starting before dstBase is dropped whole, even if it overlaps the window; every caller
  // starts its reads at dstBase or at 0 with dstBase 0.
  if (address < dstBase) return;
  uint64_t at = address - dstBase;
  if (at >= dstSize) return;
  // Clips the last block to the window: with dstSize 0x1000, a 64-byte packet placed at 0xFF0
  // copies only 16 bytes.
  uint64_t n = std::min<uint64_t>(length, dstSize - at);
  std::memcpy(dst + at, block, n);
}

// The read of core::BasicUpload after the command load: [start, end) into dst (see placeBlock).
[[nodiscard]] LibStatus uploadRange(ExtContext* ext, uint8_t* dst, uint64_t dstBase,
                                    uint64_t dstSize, uint64_t start, uint64_t end,
                                    ProgressCallback progress) {
  uint32_t blockSize = 0;
  // A failed length query is taken as the block control being absent, and the range is read in
  // 64-byte packets through zcore instead.
  LibStatus s = queryLength(ext, kBlock, &blockSize);
  if (s != S_OK) {
    // No block control: 64-byte packets.
    uint8_t packet[kPacketSize];
    // Each packet is read whole even when end is not a multiple of 64; placeBlock drops what
    // passes the window.
    for (uint64_t o = start; o < end; o += kPacketSize) {
      s = zcore::ReadFlash64(ext, static_cast<uint32_t>(o), kPacketSize, packet);
      if (s != S_OK) return s;
      placeBlock(packet, kPacketSize, o, dst, dstBase, dstSize);
    }
    return S_OK;
  }
  // A size other than 4096 is queried again and the second answer is used.
  if (blockSize != kSectorSize) {
    s = queryLength(ext, kBlock, &blockSize);
    if (s != S_OK) return s;
  }
  s = checkBlockSize(blockSize);
  if (s != S_OK) return s;
  std::vector<uint8_t> block(blockSize, 0xFF);
  // With 4096-byte blocks the address is set once and the loop relies on the device advancing it
  // after each GET; any other size sets control 14 before every block.
  bool autoIncrement = blockSize == kSectorSize;
  if (autoIncrement) {
    s = setAddress(ext, kAddress, static_cast<uint32_t>(start));
    if (s != S_OK) return s;
  }
  for (uint64_t o = start; o < end; o += blockSize) {
    if (progress) progress(static_cast<int32_t>(o));
    if (!autoIncrement) {
      s = setAddress(ext, kAddress, static_cast<uint32_t>(o));
      if (s != S_OK) return s;
    }
    s = logged(ext->XuGet(kBlock, blockSize, block.data()));
    if (s != S_OK) return s;
    placeBlock(block.data(), blockSize, o, dst, dstBase, dstSize);
  }
  return S_OK;
}

// ISP on unless the device reports it on already (or `onAlready` says the chip keeps it on); the
// wait follows only a switch made here.
[[nodiscard]] LibStatus enableIspOnce(ExtContext* ext, bool onAlready, uint32_t switchedWaitMs) {
  uint8_t isp = 0;
  LibStatus s = logged(ext->XuGet(kIspState, 1, &isp));
  if (s != S_OK) return s;
  // onAlready skips the switch even when the device reads ISP off.
  if (isp == 1 || onAlready) {
    LIB_LOG(kLogInf, "already enabled.");
    return S_OK;
  }
  LIB_LOG(kLogInf, "ISP Enable\n");
  s = setByte(ext, kIspState, 1);
  // A switchedWaitMs of 0 means no wait here; SectorEraseRangeWith passes 0 and sleeps after the
  // call itself.
  if (s == S_OK && switchedWaitMs != 0) base::clock().sleepMs(switchedWaitMs);
  return s;
}

}  // namespace

LibStatus BasicDownloadXU(ExtContext* ext, const uint8_t* image, uint32_t imageLength,
                          uint32_t flashTypeCode, uint32_t start, uint32_t end, uint8_t* stageOut,
                          uint8_t* percentOut, ProgressCallback progress) {
  LIB_GUARD_EXT(ext);
  LIB_GUARD_PARAM(!image);
  // A command set that fails to load shows in the transfers that follow.
  (void)SetFlashCommand(ext, static_cast<uint8_t>(flashTypeCode));
  // This branch passes no stage or percent outputs and skips the ISP switch, block-size query and
  // erase loop below.
  if (isInterleavedPath(flashTypeCode, ext->chipCode)) {
    return BasicDownloadMX32(ext, image, imageLength, start, end, nullptr, nullptr);
  }
  // Unlike enableIspOnce, ISP is switched on without reading its state, and the 200 ms wait always
  // follows.
  LibStatus s = setByte(ext, kIspState, 1);
  if (s != S_OK) return s;
  base::clock().sleepMs(kIspEnableSleepMs);
  uint32_t blockSize = 0;
  // The second of the two queries gives the length; a size of 0 is refused because the write loop
  // would never advance.
  s = queryLengthTwice(ext, kBlock, &blockSize);
  if (s == S_OK) s = checkBlockSize(blockSize);
  if (s != S_OK) return s;
  std::vector<uint8_t> block(blockSize, 0xFF);

  // Every sector of the range is erased before any block is written, stepping by 4096 from start.
  for (uint64_t a = start; a < end; a += kSectorSize) {
    LIB_LOG(kLogDbg, "SE: 0x%X\n", static_cast<uint32_t>(a));
    if (progress) progress(static_cast<int32_t>(a));
    s = setAddress(ext, kEraseSector, static_cast<uint32_t>(a));
    if (s != S_OK) return s;
  }

  // A device with 4096-byte blocks advances the address itself.
  bool autoIncrement = blockSize == kSectorSize;
  if (autoIncrement) {
    s = setAddress(ext, kAddress, start);
    if (s != S_OK) return s;
  }
  for (uint64_t o = start; o < end; o += blockSize) {
    reportWriting(stageOut, percentOut, o, start, end);
    if (progress) progress(static_cast<int32_t>(o));
    // A whole block is always sent: bytes past imageLength are 0xFF, and the last block may reach
    // past end.
    copyPadded(image, imageLength, o, block.data(), blockSize);
    if (!autoIncrement) {
      s = setAddress(ext, kAddress, static_cast<uint32_t>(o));
      if (s != S_OK) return s;
    }
    s = logged(ext->XuSet(kBlock, blockSize, block.data()));
    if (s != S_OK) return s;
  }
  return S_OK;
}

LibStatus BasicDownloadMX32(ExtContext* ext, const uint8_t* image, uint32_t imageLength,
                            uint32_t start, uint32_t end, uint8_t* stageOut, uint8_t* percentOut) {
  static const char* const kName = "core::BasicDownloadMX32";
  LIB_LOG_IN(kName);
  LIB_GUARD_EXT(ext);
  LIB_GUARD_PARAM(!image);
  std::vector<uint8_t> sector(kSectorSize);
  for (uint64_t o = start; o < end; o += kSectorSize) {
    uint32_t offset = static_cast<uint32_t>(o);
    LIB_LOG(kLogInf, "core::BasicDownloadMX32 download data 0x%X", offset);
    reportWriting(stageOut, percentOut, o, start, end);
    copyPadded(image, imageLength, o, sector.data(), kSectorSize);
    LibStatus s = zcore::WriteMX32Sector(ext, sector.data(), offset);
    if (s != S_OK) {
      LIB_LOG(kLogErr, "core::BasicDownloadMX32 download data 0x%X fail.", offset);
      return s;
    }
  }
  LIB_LOG_OUT(kName);
  return S_OK;
}

LibStatus BasicUpload(ExtContext* ext, uint8_t* buffer, size_t bufferSize, uint32_t flashTypeCode,
                      uint32_t start, uint32_t end, ProgressCallback progress) {
  LIB_GUARD_EXT(ext);
  LIB_GUARD_PARAM(!buffer);
  // Data lands at the same offsets as in flash (dstBase 0), so the buffer must reach end.
  if (end > bufferSize) {
    LIB_LOG(kLogErr, "Buffer too small\r\n");
    return E_INVALIDARG;
  }
  // A command set that fails to load shows in the transfers that follow.
  (void)SetFlashCommand(ext, static_cast<uint8_t>(flashTypeCode));
  return uploadRange(ext, buffer, 0, bufferSize, start, end, progress);
}

LibStatus Upload_Sector(ExtContext* ext, FlashIdentity* identity, uint8_t* out,
                        uint32_t sectorIndex, uint32_t flashTypeCode, bool loadStatus) {
  LIB_LOG(kLogTrace, "In Upload_Sector()\r\n");
  LIB_GUARD_EXT(ext);
  LIB_GUARD_PARAM(!out);
  if (!CHKInputFlashType(flashTypeCode)) return ERROR_INVALID_PARAMETER;
  // The command set is loaded twice: here through UpdateFlashCommand, then by SetFlashCommand
  // before the read, which rewrites all 12 slots with the code's fixed or default table.
  if (LibStatus load = UpdateFlashCommand(ext, identity, static_cast<uint8_t>(flashTypeCode), nullptr);
      load != S_OK) {
    // Without loadStatus every failed load answers 87 and the transfer status is not passed on.
    return loadStatus ? load : ERROR_INVALID_PARAMETER;
  }
  // Only the low 24 bits of sectorIndex count: sectorIndex 0x01000002 reads address 0x2000.
  uint32_t address = (sectorIndex & 0xFFFFFF) * kSectorSize;
  // Read into a sector-sized window instead of a buffer reaching from flash address 0.
  std::vector<uint8_t> sector(kSectorSize, 0);
  // A command set that fails to load shows in the transfers that follow.
  (void)SetFlashCommand(ext, static_cast<uint8_t>(flashTypeCode));
  // The window's base is the sector address, so the block read there lands at sector[0].
  LibStatus s = uploadRange(ext, sector.data(), address, sector.size(), address,
                            uint64_t{address} + kSectorSize, nullptr);
  // On failure out is left untouched.
  if (s == S_OK) std::memcpy(out, sector.data(), kSectorSize);
  return s;
}

LibStatus SectorEraseRange(ExtContext* ext, uint32_t firstSector, uint32_t endSector,
                           ProgressCallback progress) {
  return SectorEraseRangeWith(
      ext, firstSector, endSector, progress, "MyCoreExtBase::SectorEraseRange",
      [ext] { return InvalidateBootHeader(ext); },
      [ext](uint32_t sector) { return EraseSector(ext, sector); });
}

LibStatus SectorEraseRangeWith(ExtContext* ext, uint32_t firstSector, uint32_t endSector,
                               ProgressCallback progress, const char* name,
                               const std::function<LibStatus()>& invalidateHeader,
                               const std::function<LibStatus(uint32_t)>& eraseSector) {
  const char* const kName = name;
  LIB_LOG_IN(kName);
  LIB_GUARD_EXT(ext);
  LIB_LOG(kLogInf, "Check ISP Enable");
  // Chip code 109 counts as already in ISP. No wait is requested here because the 200 ms sleep
  // below follows every call.
  LibStatus s = enableIspOnce(ext, ext->chipCode == 109, 0);
  if (s != S_OK) return s;
  base::clock().sleepMs(kIspEnableSleepMs);
  s = invalidateHeader();
  if (s != S_OK) return s;

  // Progress reports count / divisor: for endSector 20 the divisor is 20 / 5 + 1 = 5 and count
  // runs from 5, so the first erase reports 1 and the twentieth 24 / 5 = 4.
  int32_t divisor = std::abs(static_cast<int32_t>(endSector) / 5) + 1;
  int32_t count = 5;
  int32_t k = 1;
  // Erases from the last sector downward; i is 64-bit so a firstSector of 0 ends the loop at -1
  // instead of wrapping.
  for (int64_t i = static_cast<int64_t>(endSector) - 1; i >= static_cast<int64_t>(firstSector);
       --i, ++k) {
    LIB_LOG(kLogInf, "Erasing:%d/%d\n", k, static_cast<int32_t>(endSector));
    s = eraseSector(static_cast<uint32_t>(i));
    // Progress is reported even for a failed erase, before its status returns.
    if (progress) progress(count / divisor);
    ++count;
    if (s != S_OK) return s;
    // EraseSector neither waits nor polls, so this 50 ms pause is all the time each erase gets
    // before the next command.
    base::clock().sleepMs(kEraseSleepMs);
  }
  LIB_LOG_OUT(kName);
  return S_OK;
}

LibStatus InvalidateBootHeader(ExtContext* ext) {
  static const char* const kName = "MyCoreExtBase::InvalidateBootHeader";
  LIB_LOG_IN(kName);
  LIB_GUARD_EXT(ext);
  static constexpr uint8_t kZeros[2] = {0, 0};
  if (ext->chipVariant == kChipVariantDfu || ext->chipCode == 115) {
    LIB_LOG(kLogDbg, "bypass this\r\n");
    return S_OK;
  }
  if (ext->chipCode == 110) return E_NOTIMPL;
  // Chip 113 writes its two zeros at 0x100 without the ISP switch.
  if (ext->chipCode == 113) return zcore::WriteFlashBytes(ext, 0x100, 2, kZeros);
  if (ext->chipCode == 112) {
    // Chip 112 turns ISP on (300 ms after a real switch), then waits 200 ms more in every case.
    LibStatus s = enableIspOnce(ext, false, kIspEnable112SleepMs);
    if (s != S_OK) return s;
    base::clock().sleepMs(kIspEnableSleepMs);
  }
  LibStatus s = zcore::WriteFlashBytes(ext, 0, 2, kZeros);
  // The exit is logged only on success.
  if (s == S_OK) LIB_LOG_OUT(kName);
  return s;
}

LibStatus CheckWriteProtected(ExtContext* ext) {
  static const char* const kName = "MyCoreExtBase::CheckWriteProtected";
  LIB_LOG_IN(kName);
  LIB_GUARD_EXT(ext);
  // The running firmware shows "FWPO" when it supports the write-protect pin; a register that
  // cannot be read counts as no mark.
  static constexpr char kMark[4] = {'F', 'W', 'P', 'O'};
  // Any mark byte that cannot be read or differs ends the check with 0 before the pin register is
  // read.
  for (uint16_t i = 0; i < 4; ++i) {
    uint8_t c = 0;
    if (ReadAsicRegister(ext, static_cast<uint16_t>(0x0700 + i), &c) != S_OK ||
        c != static_cast<uint8_t>(kMark[i])) {
      LIB_LOG_OUT(kName);
      return 0;
    }
  }
  uint8_t mask;
  // Only chip codes 107, 111 (bit 2) and 110 (bit 3) have a pin bit; any other chip answers 0.
  switch (ext->chipCode) {
    case 107:
    case 111: mask = 0x04; break;
    case 110: mask = 0x08; break;
    default: LIB_LOG_OUT(kName); return 0;
  }
  uint8_t pins = 0;
  LibStatus s = ReadAsicRegister(ext, 0x2045, &pins);
  if (s != S_OK) return s;
  LIB_LOG_OUT(kName);
  // A set pin bit answers S_OK; a clear bit answers kStatusWriteProtected.
  return (pins & mask) ? S_OK : kStatusWriteProtected;
}

LibStatus BasicUploadMCM(ExtContext* ext, uint8_t* buffer, size_t bufferSize, uint32_t,
                         uint32_t start, uint32_t end, ProgressCallback progress) {
  LIB_GUARD_EXT(ext);
  LIB_GUARD_PARAM(!buffer);
  if (end > bufferSize) {
    LIB_LOG(kLogErr, "Buffer too small\r\n");
    return E_INVALIDARG;
  }
  uint32_t length = 0;
  // The chunk length comes from the second of two queries on control 23; 0 is refused so the loop
  // always advances.
  LibStatus s = queryLengthTwice(ext, kDump, &length);
  if (s == S_OK) s = checkBlockSize(length);
  if (s != S_OK) return s;
  std::vector<uint8_t> chunk(length, 0xFF);
  for (uint64_t o = start; o < end; o += length) {
    if (progress) progress(static_cast<int32_t>(o));
    // A 4-byte SET of control 22 selects the dump address, and the GET of control 23 then returns
    // the chunk there; both debug lines log the status of their step.
    s = setAddress(ext, kPacket, static_cast<uint32_t>(o));
    LIB_LOG(kLogDbg, "FW DUMP ADDRESS 0x%X", static_cast<uint32_t>(s));
    if (s != S_OK) return s;
    s = logged(ext->XuGet(kDump, length, chunk.data()));
    LIB_LOG(kLogDbg, "FW DUMP ACCESS 0x%X", static_cast<uint32_t>(s));
    if (s != S_OK) return s;
    placeBlock(chunk.data(), length, o, buffer, 0, bufferSize);
  }
  return S_OK;
}

LibStatus ReadShadingSector(ExtContext* ext, const ShadingRequest& request) {
  LIB_GUARD_EXT(ext);
  LIB_GUARD_PARAM(!request.buffer);
  if (ext->chipCode == 110) return E_NOTIMPL;
  uint32_t address = 0;
  LibStatus s = zcore::GetShadingTableAddress(ext, &address, 0);
  if (s != S_OK) return s;
  // With placeAtAddress the sector lands at its own flash address: an address 0x1F000 needs
  // bufferSize of at least 0x20000.
  uint64_t at = request.placeAtAddress ? address : 0;
  if (at + kSectorSize > request.bufferSize) {
    LIB_LOG(kLogErr, "Buffer too small\r\n");
    return E_INVALIDARG;
  }
  // A command set that fails to load shows in the transfers that follow.
  (void)SetFlashCommand(ext, static_cast<uint8_t>(request.flashTypeCode));
  std::vector<uint8_t> sector(kSectorSize, 0xFF);
  s = uploadRange(ext, sector.data(), address, kSectorSize, address,
                  uint64_t{address} + kSectorSize, nullptr);
  if (s != S_OK) return s;
  // The buffer is written only after the whole sector read succeeded.
  std::memcpy(request.buffer + at, sector.data(), kSectorSize);
  if (request.address) *request.address = address;
  return S_OK;
}

}  // namespace camlib
