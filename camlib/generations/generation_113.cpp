// Chip code 113: before the core download the firmware types of device and image are compared
// (secure and non-secure mismatches refused), the boot header and extension code are written when
// the image brings a newer extension, and the ISP (0x5A) or extended ISP (0x78) command is sent;
// before the rescue the chip is latched into its ISP mode and its write-protect pin released.
#include <algorithm>
#include <vector>

#include "base/bytes.h"
#include "base/clock.h"
#include "camlib/chips/registers.h"
#include "camlib/common/debug_message.h"
#include "camlib/common/module_settings.h"
#include "camlib/cores/download_options.h"
#include "camlib/flash/boot_header.h"
#include "camlib/flash/image_layout.h"
#include "camlib/flash/zcore.h"
#include "camlib/generations/generation_list.h"

namespace camlib {

namespace {

constexpr uint8_t kCmdIsp = 0x5A;
constexpr uint8_t kCmdSoftReset = 0xA5;
constexpr uint8_t kCmdExtendedIsp = 0x78;
constexpr uint8_t kDetectChip = 117;
constexpr char kVariantTwin = 'v';
constexpr uint32_t kSector = 4096;
constexpr uint32_t kProbeSize = 0x4000;
constexpr uint32_t kPrefixArea = 0x3000;
constexpr uint32_t kPreSignature = 0x100;
constexpr uint32_t kOptionFreeExt = 128;
constexpr uint32_t kOptionEraseShading = 256;
constexpr int kWriteTries = 3;
constexpr int kReenumTries = 10;
constexpr uint32_t kReenumPauseMs = 500;
constexpr LibStatus kRefused = E_NOINTERFACE;  // a secure / non-secure mismatch

struct Settings113 {
  uint32_t sleepEnum = 0;  // [DEBUG] SleepMSEnum
  int freeExt = 0;         // [DEBUG] FreeExt
  int burnExtSkipA5 = 0;   // [DEBUG] BurnExtSkipA5
};

Settings113 readSettings() {
  base::IniFile ini = ModuleSettings();
  Settings113 s;
  s.sleepEnum = static_cast<uint32_t>(std::max(0, ini.getInt("DEBUG", "SleepMSEnum", 0)));
  s.freeExt = ini.getInt("DEBUG", "FreeExt", 0);
  s.burnExtSkipA5 = ini.getInt("DEBUG", "BurnExtSkipA5", 0);
  return s;
}

constexpr uint32_t kRescueModeChangeSettleMs = 200;

// One update's run of the flow: the camera, the job and the settings it was started with.
class Flow113 {
 public:
  Flow113(CameraLink& camera, UpdateJob& job) : camera_(camera), job_(job), args_(job.request) {}

  StepResult run();

 private:
  StepResult prepareCore();
  [[nodiscard]] LibStatus updateExtension(std::vector<uint8_t>& device, uint32_t waitMs,
                                          bool skipA5);
  [[nodiscard]] LibStatus writePrefixArea(const uint8_t* data, uint32_t end, const char* retry1,
                                          const char* retry2);
  [[nodiscard]] LibStatus reenumerate(uint32_t waitMs);
  // The core of the camera as it is opened now (the flow checked at its start that there is
  // one; every re-open that succeeds brings a context with its core).
  MyCoreExtBase& core() { return *camera_.core(); }
  bool variantT();
  bool coreWritesCode();
  // The flow's register writes are hints to the chip: a failure is logged by the transport, and
  // what the chip did not take shows in the steps that follow.
  void writeRegister(uint16_t address, uint8_t value) {
    (void)camera_.writeRegister(address, value);
  }

  CameraLink& camera_;
  UpdateJob& job_;
  DownloadRequest& args_;
};

// Re-enumerate (w): close, wait w ms, open again at the start facts' hub port (10 tries, 500 ms).
LibStatus Flow113::reenumerate(uint32_t waitMs) {
  camera_.close();
  base::clock().sleepMs(waitMs);
  LIB_LOG(kLogTrace, "Re-enum device\r\n");
  LibStatus s = ERROR_FUNCTION_FAILED;
  for (int i = 0; i < kReenumTries; ++i) {
    s = camera_.openAt(job_.startFacts);
    if (s == S_OK) return S_OK;
    base::clock().sleepMs(kReenumPauseMs);
  }
  LIB_LOG_HRESULT(s);
  return s;
}

// Variant "v" is served by a core without a download (Core_062C): a boot header or extension
// code written for the code that follows would leave a device whose code is never written.
bool Flow113::coreWritesCode() {
  if (core().ext && core().ext->chipVariant == kVariantTwin) {
    LIB_LOG(kLogDbg, "No download for chip variant v, boot header left alone\r\n");
    return false;
  }
  return true;
}

bool Flow113::variantT() {
  return core().ext && core().ext->chipVariant == 't';
}

// WriteAndCompare of [0, end) from `data` (0x3000 bytes) with three tries; after the third
// failure the pre-signature at 0x100 is zeroed so that the device no longer boots what is left.
LibStatus Flow113::writePrefixArea(const uint8_t* data, uint32_t end, const char* retry1,
                                   const char* retry2) {
  LibStatus s = S_OK;
  for (int attempt = 0; attempt < kWriteTries; ++attempt) {
    if (attempt == 1) LIB_LOG(kLogDbg, "%s", retry1);
    if (attempt == 2) LIB_LOG(kLogDbg, "%s", retry2);
    s = core().WriteAndCompare(data, kPrefixArea, kPrefixArea, 0, end, 1, 0, nullptr);
    if (s == S_OK) return S_OK;
  }
  const uint8_t zeros[2] = {0, 0};
  (void)zcore::WriteFlash64(core().ext, kPreSignature, 2, zeros);
  return s;
}

StepResult Flow113::run() {
  LIB_LOG(kLogTrace, "Trace 062\r\n");
  const Settings113 settings = readSettings();
  int freeExt = settings.freeExt;
  const uint32_t w = settings.sleepEnum;
  const uint8_t type = args_.flashTypeCode;

  LIB_LOG(kLogTrace, "Read sector 0\r\n");
  std::vector<uint8_t> device(kProbeSize, 0);
  device[0] = 0xFF;
  LibStatus s = core().Upload_Sector(device.data(), 0, type);
  if (s != S_OK) return StepResult::end(s);

  LIB_LOG(kLogTrace, "Check device type\r\n");
  uint8_t deviceType = 0;
  const LibStatus g = GetFWType(device.data(), &deviceType, kProbeSize, kDetectChip);
  if (HasDownloadOption(args_.options, kOptionFreeExt)) freeExt = 1;
  if (freeExt != 0) {
    LIB_LOG(kLogDbg, "Free Ext version, set to normal.\r\n");
    deviceType = 0;
  }
  if (g == E_INVALIDARG || g == E_NOTIMPL) {
    LIB_LOG(kLogTrace, "Normal mode\r\n");
    deviceType = 0;
  }

  LIB_LOG(kLogTrace, "Check target type\r\n");
  uint8_t imageType = 0;
  s = GetFWType(args_.image, &imageType, args_.imageSize, kDetectChip);
  if (s != S_OK) {
    // An image the flow cannot classify (another chip family included) is refused.
    LIB_LOG(kLogErr, "Unknown FW type\n");
    return StepResult::end(E_UNEXPECTED);
  }
  if (imageType == 3 && args_.imageSize < kPrefixArea) {
    // Its boot header and extension area would be taken from beyond the image.
    LIB_LOG(kLogErr,
            "Image too short for a boot header and extension code (0x%X of 0x%X bytes)\r\n",
            args_.imageSize, kPrefixArea);
    return StepResult::end(E_INVALIDARG);
  }

  if (deviceType == 3) {
    LIB_LOG(kLogTrace, "Ext scure mode\r\n");
    uint8_t current = device[boot_header::kSelected];
    if (current == 0xFF) current = 0;
    if (current > 1) {
      LIB_LOG(kLogErr, "Invalid boot header (entry %d selected)\r\n", current);
      return StepResult::end(E_UNEXPECTED);
    }
    const uint32_t code =
        base::loadBe32(&device[boot_header::entry(current) + boot_header::kEntryCode]);
    LIB_LOG(kLogTrace, "codeCurr = %d\r\n", current);
    LIB_LOG(kLogTrace, "Dump codeCurr address @0x%X check presig\r\n", code);
    std::vector<uint8_t> sector(kProbeSize, 0);
    sector[0] = 0xFF;
    s = core().Upload_Sector(sector.data(), code / kSector, type);
    if (s != S_OK) return StepResult::end(s);
    if (sector[kPreSignature] == 0x95 && sector[kPreSignature + 1] == 0x27) {
      LIB_LOG(kLogTrace, "preSig valid\r\n");
    } else {
      LIB_LOG(kLogTrace, "preSig not found, device code Ext only\r\n");
      deviceType = 2;
    }
  }

  const char* refusal = nullptr;
  if (deviceType == 0 && imageType == 1)
    refusal = "Cannot write secure FW to non-secure project.\r\n";
  if ((deviceType == 1 || deviceType == 3) && imageType == 0) {
    refusal = "Cannot write nonsecure FW to secure project.\r\n";
  }
  if (refusal) {
    LIB_LOG(kLogTrace, "%s", refusal);
    LIB_LOG(kLogDbg, "%s", refusal);
    LIB_LOG(kLogErr, "you cannot pass\r\n");
    return StepResult::end(kRefused);
  }

  if (deviceType == 0) {
    // The device runs normal firmware: ISP mode, and a type 3 image's boot header and extension.
    if (variantT()) writeRegister(reg::kModeLatch, 1);
    LIB_LOG(kLogTrace, "Device is normal mode, set 0x5A\r\n");
    writeRegister(reg::kFirmwareCommand, kCmdIsp);
    base::clock().sleepMs(300);
    if (w != 0) {
      base::clock().sleepMs(500);
      s = reenumerate(w);
      if (s != S_OK) return StepResult::end(s);
    }
    LIB_LOG(kLogTrace, "Unlock flash\r\n");
    s = core().Flash_Unlock(type);
    if (s != S_OK) return StepResult::end(s);
    if (imageType == 3 && !coreWritesCode()) return prepareCore();
    if (imageType == 3) {
      LIB_LOG(kLogTrace, "Target type is secure\r\n");
      std::vector<uint8_t> area(args_.image, args_.image + kPrefixArea);
      area[boot_header::kSelected] = 0xFF;
      std::fill_n(area.begin() + boot_header::entry(0) + boot_header::kEntryHash,
                  boot_header::kHashBytes, 0xFF);
      s = writePrefixArea(area.data(), kPrefixArea, "[CAUTION] retry 1\r\n",
                          "[CAUTION] retry 2\r\n");
      if (s != S_OK) return StepResult::end(s);
      if (settings.burnExtSkipA5 == 1) {
        LIB_LOG(kLogTrace, "Set 0xA5 to applicate ext code\r\n");
        writeRegister(reg::kFirmwareCommand, kCmdSoftReset);
        base::clock().sleepMs(200);
        s = reenumerate(w);
        if (s != S_OK) return StepResult::end(s);
      }
      LIB_LOG(kLogTrace, "Set 0x78 to Ext\r\n");
      if (variantT()) writeRegister(reg::kModeLatch, 1);
      writeRegister(reg::kFirmwareCommand, kCmdExtendedIsp);
      base::clock().sleepMs(200);
    }
    return prepareCore();
  }

  if (imageType == 2 || imageType == 3) {
    const uint32_t deviceExt = base::loadBe32(&device[boot_header::kExtVersion]);
    const uint32_t imageExt = base::loadBe32(args_.image + boot_header::kExtVersion);
    if (imageExt > deviceExt && imageType == 3 && !coreWritesCode()) {
      // The extension goes with the code that follows it; an extension-only image needs no core.
    } else if (imageExt > deviceExt) {
      s = updateExtension(device, w, settings.burnExtSkipA5 == 1);
      if (s != S_OK) return StepResult::end(s);
    } else {
      LIB_LOG(kLogDbg, "Skip downgrade EXT\r\n");
      LIB_LOG(kLogTrace, "Skip update Ext\r\n");
    }
  }
  if (imageType == 2) return StepResult::end(S_OK);
  if (variantT()) writeRegister(reg::kModeLatch, 1);
  LIB_LOG(kLogDbg, "Set 0x78 to Ext.\r\n");
  writeRegister(reg::kFirmwareCommand, kCmdExtendedIsp);
  return prepareCore();
}

// The device's boot header kept, the image's extension code and extension version written.
LibStatus Flow113::updateExtension(std::vector<uint8_t>& device, uint32_t w, bool skipA5) {
  LIB_LOG(kLogTrace, "Update Ext code\r\n");
  LIB_LOG(kLogDbg, "Update Ext");
  if (variantT()) writeRegister(reg::kModeLatch, 1);
  LIB_LOG(kLogTrace, "Set 0x5A\r\n");
  writeRegister(reg::kFirmwareCommand, kCmdIsp);
  if (w != 0) {
    base::clock().sleepMs(500);
    LibStatus s = reenumerate(w);
    if (s != S_OK) return s;
  }
  base::clock().sleepMs(300);
  LIB_LOG(kLogTrace, "Unlock flash\r\n");
  LibStatus s = core().Flash_Unlock(args_.flashTypeCode);
  if (s != S_OK) return s;
  LIB_LOG(kLogTrace, "Keep prefix and update ext\r\n");
  const uint32_t end =
      base::loadBe32(args_.image + boot_header::entry(0) + boot_header::kEntryCode);
  if (end < boot_header::kBytes || end > kPrefixArea || end > args_.imageSize) {
    // The extension area must lie behind the header and inside the prefix area of the image.
    LIB_LOG(kLogErr, "Invalid extension area end 0x%X\r\n", end);
    return E_INVALIDARG;
  }
  std::copy(args_.image + boot_header::kBytes, args_.image + end,
            device.begin() + boot_header::kBytes);
  std::copy_n(args_.image + boot_header::kExtVersion, 4, device.begin() + boot_header::kExtVersion);
  LIB_LOG(kLogTrace, "Write prefix and ext 0 ~ 0x%X\r\n", end);
  s = writePrefixArea(device.data(), end, "[CAUTION] retry 1*\r\n", "[CAUTION] retry 2*\r\n");
  if (s != S_OK) return s;
  if (skipA5) {
    LIB_LOG(kLogTrace, "Set 0xA5\r\n");
    writeRegister(reg::kFirmwareCommand, kCmdSoftReset);
    base::clock().sleepMs(1000);
    return reenumerate(w);
  }
  return S_OK;
}

// Before the core download: a second, the unlock, and the shading table erase of option 256.
StepResult Flow113::prepareCore() {
  base::clock().sleepMs(1000);
  if (variantT()) writeRegister(reg::kModeLatch, 1);
  LIB_LOG(kLogTrace, "Unlock flash\r\n");
  LibStatus s = core().Flash_Unlock(args_.flashTypeCode);
  if (s != S_OK) return StepResult::end(s);
  if (HasDownloadOption(args_.options, kOptionEraseShading)) {
    std::vector<uint8_t> shading(kPrefixArea, 0);
    uint32_t address = 0;
    ShadingRequest request;
    request.flashTypeCode = args_.flashTypeCode;
    request.buffer = shading.data();
    request.bufferSize = shading.size();
    request.address = &address;
    if (core().ReadShadingSector(request) == S_OK) {
      const uint32_t sector = (address + kSector) / kSector;
      LIB_LOG(kLogDbg, "Erasing shading tbl @ 0x%X\r\n", sector);
      LIB_LOG(kLogDbg, core().EraseSector(sector) == S_OK ? "Erasing shading tbl ok.\r\n"
                                                          : "Erasing shading tbl fail.\r\n");
    }
  }
  return StepResult::next();
}

class ExtensionCodeFlow final : public Generation {
 public:
  StepResult Prepare(CameraLink& camera, UpdateJob& job) const override {
    if (!camera.core()) return StepResult::end(E_POINTER);
    return Flow113(camera, job).run();
  }
  StepResult PrepareRescue(CameraLink& camera, UpdateJob& job, const DeviceOSInfo& facts,
                           LibStatus coreStatus) const override;
};

// Into the ISP mode with the mode latch, then the write-protect pin released.
StepResult ExtensionCodeFlow::PrepareRescue(CameraLink& camera, UpdateJob& job, const DeviceOSInfo&,
                                            LibStatus) const {
  LibStatus s = camera.writeRegister(reg::kModeLatch, 1);
  if (s == S_OK) s = camera.writeRegister(reg::kFirmwareCommand, kCmdIsp);
  if (s != S_OK) return StepResult::end(s);
  base::clock().sleepMs(kRescueModeChangeSettleMs);
  s = camera.reopen(job.startFacts, kRetryReopenTries, kRetryReopenPauseMs);
  if (s == S_OK) s = camera.writeRegister(reg::kPinEnable, 1);
  if (s == S_OK) s = camera.writeRegister(reg::kPinLevel, 1);
  return s == S_OK ? StepResult::next() : StepResult::end(s);
}

}  // namespace

const Generation& Generation113() {
  static const ExtensionCodeFlow kPhases;
  return kPhases;
}

}  // namespace camlib
