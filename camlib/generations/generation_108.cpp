// Chip code 108: for a module image the update is the module flow instead of the core download:
// the patched range of the controller's own flash, the bootloader versions of image and module
// compared, then the module download of Core_032F once for the bootloader (when the image brings
// a newer one, or the module has none) and once for the whole module.
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/bytes.h"
#include "base/clock.h"
#include "camlib/common/debug_message.h"
#include "camlib/flash/flash_tables.h"
#include "camlib/flash/module_bootloader.h"
#include "camlib/generations/generation_list.h"

namespace camlib {

namespace {

constexpr uint16_t kModuleVid = 0x2E7B;
constexpr uint16_t kModulePid = 0x0C42;     // the module's bootloader identity
constexpr uint16_t kModuleMinBcd = 0xBEEF;  // a bootloader's bcdDevice is at least this
constexpr uint16_t kPatchMaxBcd = 0xBEF0;   // bootloaders up to this one get no flash patch
constexpr uint16_t kModuleRomPid = 0x0B01;  // the module's boot ROM
constexpr uint16_t kModuleRomBcd = 0x0100;
constexpr uint32_t kDumpSize = 0x3000;
constexpr uint32_t kSecondWindowEnd = 0x4000;  // a module's main descriptor lies below this
constexpr uint32_t kPatchBuffer = 0x10000;     // image bytes from 64 KB on
constexpr uint32_t kPatchStart = 0xE000;
constexpr uint32_t kPatchEnd = 0xF000;
constexpr uint16_t kRegSubClass = 0x20D0;
constexpr uint16_t kRegBootloaderState = 0x004F;
constexpr uint8_t kStateKeptAfterIsp = 0x89;
constexpr uint8_t kSubClassWriteBack = 0x10;
constexpr int kReopenTries = 10;
constexpr uint32_t kReopenPauseMs = 500;
constexpr uint32_t kModuleMarkOffset = 0x2000;  // "KUN": the image carries a complete main code
constexpr uint8_t kModuleModeRunning = 0x60;
constexpr uint8_t kModuleModeRom = 'a';  // the module runs its boot ROM
constexpr uint8_t kDescriptorPattern[8] = {0x12, 0x01, 0x00, 0x02, 0xEF, 0x02, 0x01, 0x40};
constexpr uint32_t kDescriptorIdentityEnd = 14;  // VID, PID, bcdDevice end 14 bytes in

// The descriptor pattern at `at`, with its VID, PID and bcdDevice inside the data.
bool descriptorAt(const uint8_t* data, uint64_t length, uint64_t at) {
  return at + kDescriptorIdentityEnd <= length &&
         std::memcmp(data + at, kDescriptorPattern, sizeof kDescriptorPattern) == 0;
}

bool isModuleBootloader(uint16_t vid, uint16_t pid, uint16_t bcd) {
  return vid == kModuleVid && pid == kModulePid && bcd >= kModuleMinBcd;
}

struct Versions {
  uint16_t high = 0;
  uint16_t low = 0;
};

Versions versionsOf(const uint8_t* data) {
  return {base::loadBe16(data + kBootloaderVersionHigh),
          base::loadBe16(data + kBootloaderVersionLow)};
}

// The bootloader comparison of the image with the module ('Q' or 'R', and its log line).
char compare(const Versions& image, const Versions& module, char newerLow) {
  if (image.high < module.high) {
    LIB_LOG(kLogDbg, "Binary BLD < Device BLD");
    return 'Q';
  }
  if (image.low > module.low) {
    LIB_LOG(kLogDbg, "Binary BLD > Device BLD");
    return newerLow;
  }
  LIB_LOG(kLogDbg, "Binary BLD <= Device BLD");
  return newerLow == 'R' ? 'Q' : 'R';
}

// The module download of the camera's core (E_NOTIMPL from every core but Core_032F).
LibStatus downloadModule(CameraLink& camera, const ModuleDownloadRequest& request) {
  MyCoreExtBase* core = camera.core();
  return core ? core->DownloadMCM(request) : E_POINTER;
}

class ModuleFlow final : public Generation {
 public:
  StepResult Prepare(CameraLink& camera, UpdateJob& job) const override;
};

StepResult ModuleFlow::Prepare(CameraLink& camera, UpdateJob& job) const {
  DeviceOSInfo facts;
  LibStatus s = camera.readFacts(&facts);
  if (s != S_OK) {
    LIB_LOG_HRESULT(s);
    return StepResult::end(s);
  }
  ModuleDownloadRequest module;
  const DownloadRequest& args = job.request;
  module.download = args;
  module.mode = kModuleModeRunning;

  // The module's bootloader: identity and version words from its first 12 KB.
  std::vector<uint8_t> dump(kDumpSize, 0);
  // A dump that fails leaves zeros: the module counts as one without a bootloader.
  if (MyCoreExtBase* core = camera.core())
    (void)core->BasicUploadMCM(dump.data(), dump.size(), 0, 0, kDumpSize, nullptr);
  uint16_t devVid = 0, devPid = 0, devBcd = 0;
  for (uint32_t i = 0; i < kModuleBootloaderSize; ++i) {
    if (!descriptorAt(dump.data(), dump.size(), i)) continue;
    devVid = base::loadLe16(&dump[i + 8]);
    devPid = base::loadLe16(&dump[i + 10]);
    devBcd = base::loadLe16(&dump[i + 12]);
  }
  Versions device;
  if (devVid || devPid || devBcd) device = versionsOf(dump.data());

  // A module image: the bootloader's descriptor in its first 8 KB, or a descriptor behind it.
  uint8_t* image = args.image;
  const uint32_t size = args.imageSize;
  bool qualifies = false;
  std::vector<uint8_t> patch;
  for (uint32_t i = 0; i < kModuleBootloaderSize && !qualifies; ++i) {
    if (!descriptorAt(image, size, i)) continue;
    if (!isModuleBootloader(base::loadLe16(image + i + 8), base::loadLe16(image + i + 10),
                            base::loadLe16(image + i + 12))) {
      continue;
    }
    qualifies = true;
    if (size > kPatchBuffer) {
      // Bytes the image has not got stay erased.
      patch.assign(kPatchBuffer, 0xFF);
      std::memcpy(patch.data(), image + kPatchBuffer,
                  std::min<uint32_t>(size - kPatchBuffer, kPatchBuffer));
    }
  }
  for (uint32_t i = kModuleBootloaderSize; i < kSecondWindowEnd && !qualifies; ++i) {
    qualifies = uint64_t{i} + sizeof kDescriptorPattern <= size &&
                std::memcmp(image + i, kDescriptorPattern, sizeof kDescriptorPattern) == 0;
  }
  if (!qualifies) return StepResult::next();

  // The patched range of the controller's own flash.
  uint8_t flashType = 0;
  (void)camera.readFlashType(&flashType);
  if (flashType == flash_tables::kExtensionFlashCode) flashType = 0;
  const bool oldBootloader =
      facts.vid == kModuleVid && facts.pid == kModulePid && facts.bcd <= kPatchMaxBcd;
  if (flashType != 0 && !patch.empty() && !oldBootloader) {
    MyCoreExtBase* core = camera.core();
    s = core ? core->BasicDownloadXU(patch.data(), kPatchBuffer, flashType, kPatchStart, kPatchEnd,
                                     nullptr, nullptr, nullptr)
             : E_POINTER;
    if (s == S_OK) {
      LIB_LOG(kLogDbg, "update flash ok\r\n");
    } else {
      LIB_LOG(kLogDbg, "update flash fail!\r\n");
      LIB_LOG_HRESULT(s);
    }
  }
  patch.clear();

  // Into the module's bootloader.
  uint8_t subClass = 0, state = 0;
  (void)camera.readRegister(kRegSubClass, &subClass);
  const LibStatus stateRead = camera.readRegister(kRegBootloaderState, &state);
  // Control 9 with 1: the chip leaves for the module's bootloader; the re-open shows whether it
  // did.
  if (MyCoreExtBase* core = camera.core()) {
    uint8_t ispState = 1;
    (void)core->ext->XuSet(9, 1, &ispState);
  }
  s = camera.reopen(facts, kReopenTries, kReopenPauseMs);
  if (s != S_OK) {
    job.refuse();
    return StepResult::end(s);
  }

  if (args.percent) *args.percent = 0;
  if (args.stage) *args.stage = 26;
  DeviceOSInfo now;
  s = camera.readFacts(&now);
  if (s != S_OK) {
    LIB_LOG_HRESULT(s);
    return StepResult::end(s);
  }

  // The image's bootloader (target) and the module's (source).
  Versions bin;
  if (job.workMatches(kModuleMarkOffset, "KUN")) {
    module.target = 'Q';
    bin = versionsOf(image);
    if (bin.high < kBuiltInVersionHigh || bin.low < kBuiltInVersionLow) {
      std::memcpy(image, BuiltInModuleBootloader().data(), kModuleBootloaderSize);
      bin = versionsOf(image);
    }
    module.target = compare(bin, device, 'R');
  }
  if (now.vid == kModuleVid && now.pid == kModuleRomPid && now.bcd == kModuleRomBcd) {
    LIB_LOG(kLogDbg, "Source is ROM");
    module.mode = kModuleModeRom;
    module.source = 'P';
  } else if (isModuleBootloader(now.vid, now.pid, now.bcd)) {
    module.source = compare(bin, device, 'Q');
  }

  if (module.target == 'R' && module.source == 'Q') {
    LIB_LOG(kLogDbg, "old BLD to new BLD, just set 0x4f 0 and download full mcm code.");
    (void)camera.writeRegister(kRegBootloaderState, 0);
  } else if (stateRead == S_OK && (subClass == kSubClassWriteBack || state != kStateKeptAfterIsp)) {
    (void)camera.writeRegister(kRegBootloaderState, state);
  }
  LIB_LOG(kLogInf, "t = 0x%X , s = 0x%X", module.target, module.source);

  // The bootloader pass, when the image brings a newer bootloader or the module runs none.
  if ((module.target == 'Q' && module.source == 'P') ||
      (module.target == 'R' && module.source == 'Q')) {
    LIB_LOG(kLogDbg, "upgrade...");
    ModuleDownloadRequest bootloader = module;
    bootloader.download.imageSize = kModuleBootloaderSize;
    bootloader.fullPass = 0;
    bootloader.reset = 1;
    (void)downloadModule(camera, bootloader);
    base::clock().sleepMs(1000);
    s = camera.reopen(facts, kReopenTries, kReopenPauseMs);
    if (s != S_OK) return StepResult::end(s);
    s = camera.readFacts(&now);
    if (s != S_OK) {
      LIB_LOG_HRESULT(s);
      return StepResult::end(s);
    }
    if (isModuleBootloader(now.vid, now.pid, now.bcd)) {
      module.source = devBcd < now.bcd ? 'Q' : 'R';
    } else {
      module.source = 'P';
    }
    base::clock().sleepMs(100);
  }

  // The whole module.
  LIB_LOG(kLogDbg, "upgrade EXT.");
  if (args.percent) *args.percent = 0;
  if (args.stage) *args.stage = 26;
  module.fullPass = 1;
  module.reset = args.resetAfter;
  return StepResult::end(downloadModule(camera, module));
}

}  // namespace

const Generation& Generation108() {
  static const ModuleFlow kPhases;
  return kPhases;
}

}  // namespace camlib
