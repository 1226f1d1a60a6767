// Core_056's view of the device's flash: where the running code begins, its custom sector and
// shading table, the sub-version, the range read, and this chip's sector erase and code header
// invalidation.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "camlib/common/debug_message.h"
#include "camlib/common/lib_guard.h"
#include "camlib/cores/core_056.h"
#include "camlib/cores/core_register_ops.h"
#include "camlib/cores/device_prefix.h"
#include "camlib/flash/flash_access.h"
#include "camlib/flash/flash_composite.h"
#include "camlib/flash/zcore.h"

namespace camlib {

namespace {

namespace P = device_prefix;

// The firmware state register; its top bit marks the extended mode.
constexpr uint16_t kFirmwareState = 0x20D9;
constexpr uint8_t kStateExtended = 0x80;
constexpr uint32_t kSubVersionAt = 0x2092;    // ORed with the code offset
constexpr uint32_t kCustomSectorAt = 0x2000;  // ORed with the code offset
constexpr uint32_t kCodeHeaderAt = 0x100;     // ORed with the code offset
constexpr uint32_t kSectorSize = 4096;
constexpr uint32_t kReadStep = 64;  // without a block size

}  // namespace

// In plain mode the code starts at 0. In extended mode the prefix byte at offset 0x41 picks the
// slot; slots 1 and 2 take their code offset as a big-endian word stored in the prefix, any other
// slot number the fixed offset for the other slot.
LibStatus Core_056::GetDeviceCodeOffset(uint32_t* offset) {
  uint8_t state = 0;
  LibStatus s = ReadAsicRegister(ext, kFirmwareState, &state);
  if (s != S_OK) return s;
  if (!(state & kStateExtended)) {
    *offset = 0;
    return S_OK;
  }
  uint8_t bytes[4] = {};
  s = zcore::ReadFlash64(ext, P::kAddress + 0x40, 4, bytes);
  if (s != S_OK) return s;
  const uint8_t slot = P::SlotNumber(bytes[1]);
  if (slot != 1 && slot != 2) {
    *offset = P::kOtherSlotCodeOffset;
    return S_OK;
  }
  // kSlots is indexed from zero, so slot 1 reads entry 0.
  s = zcore::ReadFlash64(ext, P::kAddress + P::kSlots[slot - 1].codeOffset, 4, bytes);
  if (s != S_OK) return s;
  *offset = base::loadBe32(bytes);
  return S_OK;
}

LibStatus Core_056::GetSubVersion(uint8_t* out) {
  const std::string name = frameName("GetSubVersion");
  LIB_LOG_IN(name.c_str());
  LIB_GUARD_EXT(ext);
  LIB_GUARD_PARAM(!out);
  uint8_t state = 0;
  LibStatus s = ReadAsicRegister(ext, kFirmwareState, &state);
  if (s != S_OK) return s;
  uint32_t code = 0;
  s = GetDeviceCodeOffset(&code);
  if (s != S_OK) return s;
  // The four bytes are read, the two that are the sub-version handed out: callers (the tool's
  // device check among them) give a two-byte buffer.
  uint8_t bytes[4] = {};
  // The address is ORed, not added, with the code offset: a code offset of 0x10000 reads from
  // 0x12092.
  s = zcore::ReadFlash64(ext, code | kSubVersionAt, sizeof bytes, bytes);
  if (s == S_OK) std::memcpy(out, bytes, 2);
  return s;
}

LibStatus Core_056::GetDeviceCustomSector(uint32_t* address) {
  uint32_t code = 0;
  LibStatus s = GetDeviceCodeOffset(&code);
  if (s != S_OK) return s;
  const uint32_t at = code | kCustomSectorAt;
  uint8_t mark[4] = {};
  s = zcore::ReadFlash64(ext, at, 4, mark);
  if (s != S_OK) return s;
  // Without the marker the call reports E_NOTIMPL and address 0, which GetDeviceShadingTable
  // treats as no custom sector.
  if (std::memcmp(mark, "QUIL", 4) == 0) {
    *address = at;
    return S_OK;
  }
  *address = 0;
  return E_NOTIMPL;
}

LibStatus Core_056::GetDeviceCustomData(uint8_t, std::span<uint8_t> out, uint32_t* address,
                                        bool place) {
  uint32_t at = 0;
  LibStatus s = GetDeviceCustomSector(&at);
  if (s != S_OK) return s;
  // With place the data lands at its flash address in out, so out must reach address + 4096;
  // otherwise 4096 bytes suffice.
  const uint64_t need = place ? uint64_t{at} + kSectorSize : kSectorSize;
  LIB_GUARD_PARAM(out.size() < need);
  // Sized to the sector's end because BasicUploadSF writes each byte at its own flash offset; only
  // the last 4096 bytes are copied out.
  std::vector<uint8_t> buffer(static_cast<size_t>(at) + kSectorSize, 0xFF);
  s = BasicUploadSF(buffer, at, at + kSectorSize, nullptr);
  if (s != S_OK) return s;
  std::memcpy(out.data() + (place ? at : 0), buffer.data() + at, kSectorSize);
  if (address) *address = at;
  return S_OK;
}

LibStatus Core_056::GetDeviceShadingTable(uint8_t out[4096], uint8_t flashTypeCode,
                                          uint32_t* address) {
  LIB_GUARD_PARAM(!out || !address);
  uint32_t custom = 0;
  std::vector<uint8_t> sector(kSectorSize);
  // Any failure, no custom sector included, falls back to 0, so the table is looked for in sector
  // 1.
  if (GetDeviceCustomData(flashTypeCode, sector, &custom, false) != S_OK) custom = 0;
  const uint32_t at = custom + kSectorSize;
  // The address becomes a sector number: a custom sector at 0x12000 puts the table at 0x13000,
  // sector 19.
  LibStatus s = Upload_Sector(sector.data(), at / kSectorSize, flashTypeCode);
  if (s != S_OK) return s;
  if (std::memcmp(sector.data(), "PWEN", 4) != 0) return E_NOTIMPL;
  std::memcpy(out, sector.data(), kSectorSize);
  *address = at;
  return S_OK;
}

LibStatus Core_056::KeepDeviceShadingTable(uint8_t*& image, uint32_t& size,
                                           std::vector<uint8_t>& grown, uint8_t flashTypeCode) {
  std::vector<uint8_t> table(kSectorSize);
  uint32_t at = 0;
  LibStatus s = GetDeviceShadingTable(table.data(), flashTypeCode, &at);
  if (s != S_OK) return s;
  // A table that does not lie wholly inside the image: the image goes on, zero-filled, up to the
  // table's end, so that the whole table is written.
  if (static_cast<uint64_t>(at) + kSectorSize > size) {
    // For a table at 0x3000 and a 0x2000-byte image, grown becomes 0x4000 bytes: the image is
    // copied in and the rest stays zero until the table is written.
    grown.assign(static_cast<size_t>(at) + kSectorSize, 0x00);
    std::memcpy(grown.data(), image, std::min<uint64_t>(size, grown.size()));
    image = grown.data();
    size = static_cast<uint32_t>(grown.size());
  }
  // After growth this writes into grown, which must outlive the image pointer handed back.
  std::memcpy(image + at, table.data(), kSectorSize);
  return S_OK;
}

LibStatus Core_056::BasicUploadSF(std::span<uint8_t> out, uint32_t start, uint32_t end,
                                  ProgressCallback progress) {
  // out is indexed by flash address, so it must hold at least end bytes, not just end - start.
  if (end < start || out.size() < end) return E_INVALIDARG;
  uint32_t block = 0;
  // Without a usable block size the range is read in 64-byte packets.
  if (flash_xu::queryLength(ext, flash_xu::kBlock, &block) != S_OK || block == 0) {
    for (uint32_t o = start; o < end; o += kReadStep) {
      if (progress) progress(static_cast<int32_t>(o));
      uint8_t packet[kReadStep];
      LibStatus s = zcore::ReadFlash64(ext, o, kReadStep, packet);
      if (s != S_OK) return s;
      // The last packet is trimmed: for start 0 and end 100 the second packet copies 36 bytes.
      std::memcpy(out.data() + o, packet, std::min(kReadStep, end - o));
    }
    return S_OK;
  }
  std::vector<uint8_t> data(block);
  for (uint32_t o = start; o < end; o += block) {
    if (progress) progress(static_cast<int32_t>(o));
    // With 4096-byte blocks only the first read carries an address; later ones come through XuGet
    // without one, so the loop relies on the device continuing where the last read stopped.
    LibStatus s = (block == kSectorSize && o != start)
                      ? flash_xu::logged(ext->XuGet(flash_xu::kBlock, block, data.data()))
                      : ReadFlashBlock(o, block, data.data());
    if (s != S_OK) return s;
    std::memcpy(out.data() + o, data.data(), std::min(block, end - o));
  }
  return S_OK;
}

LibStatus Core_056::EraseSectorXu(uint32_t sector) {
  LIB_LOG(kLogDbg, "SE:%d\r\n", static_cast<int>(sector));
  // The sector number becomes a byte address: sector 3 erases from 12288.
  return flash_xu::setAddress(ext, flash_xu::kEraseSector, sector * kSectorSize);
}

LibStatus Core_056::InvalidateCodeHeader() {
  uint32_t code = 0;
  LibStatus s = GetDeviceCodeOffset(&code);
  if (s != S_OK) return s;
  static constexpr uint8_t kZeros[2] = {0, 0};
  return zcore::WriteFlashBytes(ext, code | kCodeHeaderAt, sizeof kZeros, kZeros);
}

LibStatus Core_056::EraseSectorRangeXu(uint32_t first, uint32_t end, ProgressCallback progress) {
  // Both steps go through this core's own methods, so the shared range loop uses this chip's
  // header write and address-control erase.
  return SectorEraseRangeWith(
      ext, first, end, progress, "Core_056::SectorEraseRange",
      [this] { return InvalidateCodeHeader(); },
      [this](uint32_t sector) { return EraseSectorXu(sector); });
}

}  // namespace camlib
