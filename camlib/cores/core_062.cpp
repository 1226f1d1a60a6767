#include "camlib/cores/core_062.h"

#include <string>
#include <vector>

#include "base/clock.h"
#include "base/ini.h"
#include "base/paths.h"
#include "camlib/chips/registers.h"
#include "camlib/cores/core_register_ops.h"
#include "camlib/debug_message.h"

namespace {

constexpr uint8_t kVariantDfu = 'v';
constexpr uint8_t kVariantNb = 't';
constexpr uint8_t kChipCode115 = 115;
constexpr uint8_t kChipCode113 = 113;
constexpr uint32_t kRomCommandWaitMs = 1000;
constexpr uint32_t kSectorSize = 4096;
constexpr uint32_t kTypeProbeSize = 16384;

// The module whose ROM runs secure firmware but takes the plain ISP command.
constexpr uint16_t kRomCodeVid = 0x2E7B;
constexpr uint16_t kRomCodePid = 0x0B19;
constexpr uint16_t kRomCodeBcd = 0x0100;

bool bypassed(const ExtContext* ext) {
  return ext->chipVariant == kVariantDfu || ext->chipCode == kChipCode115;
}

bool romBurnSetting() {
  base::IniFile ini = base::IniFile::load(base::moduleDirectory() + "/setting.ini");
  return ini.getInt("DEBUG", "romburn", 0) == 1;
}

}  // namespace

// The secure download of this chip is not built yet.
LibStatus Core_062::Download_FW(const DownloadRequest&) {
  return core_ops::NotImplementedOp("Core_062::Download_FW");
}

// Sends the firmware into the ROM's ISP mode (0x5A) or into its extended ISP mode (0x78, for
// firmware of the secure types), judged from the firmware type of flash sector 0.
LibStatus Core_062::ResetToROMBeforeDL() {
  LIB_LOG_IN("Core_062::ResetToROMBeforeDL");
  if (!core_ops::HasContext(ext)) return E_POINTER;
  if (bypassed(ext)) {
    LIB_LOG(kLogDbg, "bypass this\r\n");
    return S_OK;
  }
  std::vector<uint8_t> sector(kTypeProbeSize, 0);
  sector[0] = 0xFF;
  // The sector is read with the default command set (flash type code 0).
  LibStatus s = Upload_Sector(sector.data(), 0, 0);
  if (s != S_OK) return s;
  LIB_LOG(kLogDbg, "Check device type\r\n");
  uint8_t fwType = 0;
  const LibStatus typeStatus = GetFWType(sector.data(), &fwType, kTypeProbeSize, kChipCode113);
  if (ext->chipVariant == kVariantNb) (void)WriteAsicRegister(ext, reg::kModeLatch, 1);
  uint8_t command = core_ops::kCommandEnterIsp;
  if (romBurnSetting()) {
    LIB_LOG(kLogDbg, "(ROMBURN) Set 0x5A to ISP.\r\n");
  } else if (typeStatus == S_OK && (fwType == 1 || fwType == 3)) {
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
  base::clock().sleepMs(kRomCommandWaitMs);
  return s;
}

LibStatus Core_062::SoftReset() {
  LIB_LOG_IN("Core_062::SoftReset");
  if (!core_ops::HasContext(ext)) return E_POINTER;
  if (bypassed(ext)) {
    LIB_LOG(kLogDbg, "bypass this\r\n");
    return S_OK;
  }
  return WriteAsicRegister(ext, reg::kFirmwareCommand, core_ops::kCommandSoftReset);
}
