/*
 * Core_062's flash-facing entry points are thin wrappers that first call bypassed(). On the chips
 * its twins serve, they return S_OK without touching the device. The others go to the core062
 * device reads with the kCore062 form, or to the base's range write, read and erase.
 * ResetToROMBeforeDL has its own logic: it reads sector 0 and judges the firmware type. It then
 * writes either the ISP or the extended ISP command to the firmware command register and waits one
 * second.
 */
#include "camlib/cores/core_062.h"

#include <string>
#include <vector>

#include "base/clock.h"
#include "base/ini.h"
#include "camlib/chips/registers.h"
#include "camlib/common/debug_message.h"
#include "camlib/common/lib_guard.h"
#include "camlib/common/module_settings.h"
#include "camlib/cores/core_062_device.h"
#include "camlib/cores/core_register_ops.h"
#include "camlib/flash/image_layout.h"

namespace camlib {

namespace {

constexpr uint8_t kVariantDfu = 'v';
constexpr uint8_t kVariantNb = 't';
constexpr uint8_t kChipCode115 = 115;
constexpr uint8_t kChipCode113 = 113;
constexpr uint32_t kRomCommandWaitMs = 1000;
// Size of the buffer that receives the sector 0 read and that GetFWType is told to examine.
constexpr uint32_t kTypeProbeSize = 16384;

// The module whose ROM runs secure firmware but takes the plain ISP command.
constexpr uint16_t kRomCodeVid = 0x2E7B;
constexpr uint16_t kRomCodePid = 0x0B19;
constexpr uint16_t kRomCodeBcd = 0x0100;

// True only when the module settings' DEBUG section has romburn set to 1. A missing key reads 0,
// which leaves the decision to the firmware type.
bool romBurnSetting() {
  base::IniFile ini = ModuleSettings();
  return ini.getInt("DEBUG", "romburn", 0) == 1;
}

}  // namespace

bool Core_062::bypassed() const {
  // The test is an OR: variant 'v' bypasses whatever the chip code, and chip code 115 bypasses
  // whatever the variant.
  if (ext->chipVariant != kVariantDfu && ext->chipCode != kChipCode115) return false;
  LIB_LOG(kLogDbg, "bypass this\r\n");
  return true;
}

// Sends the firmware into the ROM's ISP mode (0x5A) or into its extended ISP mode (0x78, for
// firmware of the secure types), judged from the firmware type of flash sector 0.
LibStatus Core_062::ResetToROMBeforeDL() {
  LIB_LOG_IN("Core_062::ResetToROMBeforeDL");
  LIB_GUARD_EXT(ext);
  if (bypassed()) return S_OK;
  std::vector<uint8_t> sector(kTypeProbeSize, 0);
  sector[0] = 0xFF;
  // The sector is read with the default command set (flash type code 0).
  LibStatus s = Upload_Sector(sector.data(), 0, 0);
  if (s != S_OK) return s;
  LIB_LOG(kLogDbg, "Check device type\r\n");
  uint8_t fwType = 0;
  // The type status is kept, not returned. A failed type read falls through to the plain ISP
  // command below.
  const LibStatus typeStatus = GetFWType(sector.data(), &fwType, kTypeProbeSize, kChipCode113);
  // Only chip variant 't' gets the mode latch set before the command, and the latch write's status
  // is ignored.
  if (ext->chipVariant == kVariantNb) (void)WriteAsicRegister(ext, reg::kModeLatch, 1);
  uint8_t command = core_ops::kCommandEnterIsp;
  if (romBurnSetting()) {
    LIB_LOG(kLogDbg, "(ROMBURN) Set 0x5A to ISP.\r\n");
  } else if (typeStatus == S_OK && (fwType == 1 || fwType == 3)) {
    // Firmware types 1 and 3 choose extended ISP. The module with VID 0x2E7B, PID 0x0B19 and bcd
    // 0x0100 is the exception and still gets the plain ISP command.
    if (record.vid == kRomCodeVid && record.pid == kRomCodePid && record.bcd == kRomCodeBcd) {
      LIB_LOG(kLogDbg, "Secure but ROM code, Set 0x5A to ISP.\r\n");
    } else {
      LIB_LOG(kLogDbg, "Set 0x78 to Ext.\r\n");
      command = core_ops::kCommandEnterExtendedIsp;
    }
  } else {
    LIB_LOG(kLogDbg, "Set 0x5A to Ext.\r\n");
  }
  s = WriteAsicRegister(ext, reg::kFirmwareCommand, command);
  // The one-second wait runs even when the register write failed; the write's status is what is
  // returned.
  base::clock().sleepMs(kRomCommandWaitMs);
  return s;
}

LibStatus Core_062::SoftReset() {
  LIB_LOG_IN("Core_062::SoftReset");
  LIB_GUARD_EXT(ext);
  if (bypassed()) return S_OK;
  return WriteAsicRegister(ext, reg::kFirmwareCommand, core_ops::kCommandSoftReset);
}

LibStatus Core_062::GetSubVersion(uint8_t* out) {
  LIB_LOG_IN("Core_062::GetSubVersion");
  LIB_GUARD_EXT(ext);
  if (bypassed()) return S_OK;
  uint32_t code = 0;
  // A failed code-offset read returns its status and leaves out untouched.
  LibStatus s = core062::GetDeviceCodeOffset(*this, core062::kCore062, &code);
  if (s != S_OK) return s;
  return core_ops::SubVersionAtCode(ext, code, out);
}

LibStatus Core_062::ReadDeviceFirstSectorData(uint8_t* out) {
  LIB_LOG_IN("Core_062::ReadDeviceFirstSectorData");
  LIB_GUARD_EXT(ext);
  if (bypassed()) return S_OK;
  return core062::ReadDeviceFirstSectorData(*this, out);
}

LibStatus Core_062::GetDeviceCodeOffset(uint32_t* offset) {
  LIB_LOG_IN("Core_062::GetDeviceCodeOffset");
  LIB_GUARD_EXT(ext);
  *offset = 0;
  // The output is zeroed before the bypass check, so a bypassed chip reports 0 with S_OK.
  if (bypassed()) return S_OK;
  return core062::GetDeviceCodeOffset(*this, core062::kCore062, offset);
}

LibStatus Core_062::GetDeviceCustomSector(uint32_t* address) {
  LIB_LOG_IN("Core_062::GetDeviceCustomSector");
  LIB_GUARD_EXT(ext);
  *address = 0;
  if (bypassed()) return S_OK;
  return core062::GetDeviceCustomSector(*this, core062::kCore062, address);
}

LibStatus Core_062::GetDeviceCustomData(uint8_t flashTypeCode, uint8_t* out, size_t outSize,
                                        uint32_t* address, bool placeAtAddress) {
  LIB_LOG_IN("Core_062::GetDeviceCustomData");
  LIB_GUARD_EXT(ext);
  if (bypassed()) return S_OK;
  return core062::GetDeviceCustomData(*this, core062::kCore062, flashTypeCode, out, outSize,
                                      address, placeAtAddress);
}

LibStatus Core_062::BasicDownloadSF(const uint8_t* data, uint32_t dataLength, uint8_t flashTypeCode,
                                    uint32_t start, uint32_t end, uint8_t* stage, uint8_t* percent,
                                    ProgressCallback progress) {
  if (bypassed()) return S_OK;
  return BasicDownloadXU(data, dataLength, flashTypeCode, start, end, stage, percent, progress);
}

LibStatus Core_062::BasicUploadSF(uint8_t* out, size_t outSize, uint8_t flashTypeCode,
                                  uint32_t start, uint32_t end, ProgressCallback progress) {
  if (bypassed()) return S_OK;
  return BasicUpload(out, outSize, flashTypeCode, start, end, progress);
}

LibStatus Core_062::EraseSectorCount(uint32_t firstSector, uint32_t count,
                                     ProgressCallback progress) {
  if (bypassed()) return S_OK;
  // Converts a count into the base's end sector. For example, firstSector 0 and count 16 pass the
  // range 0 to 16, which erases 16 sectors.
  return MyCoreExtBase::SectorEraseRange(firstSector, firstSector + count, progress);
}

LibStatus Core_062::EraseSectorUnlessBypassed(uint32_t sectorIndex) {
  if (bypassed()) return S_OK;
  return MyCoreExtBase::EraseSector(sectorIndex);
}

}  // namespace camlib
