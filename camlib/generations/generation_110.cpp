// Chip code 110: before the core download the chip enters its ISP or extended ISP mode according
// to its state and the image, and an image that would replace the device's protected code with an
// older one is refused; before the rescue the chip is brought into its boot ROM by up to three
// mode changes and its write-protect pin is released.
#include "base/clock.h"
#include "camlib/chips/chip_table.h"
#include "camlib/chips/registers.h"
#include "camlib/common/debug_message.h"
#include "camlib/common/module_settings.h"
#include "camlib/cores/download_options.h"
#include "camlib/cores/spi_command_port.h"
#include "camlib/flash/image_layout.h"
#include "camlib/flash/zcore.h"
#include "camlib/generations/generation_list.h"
#include "camlib/host/backend.h"

namespace camlib {

namespace {

// Options of the download.
constexpr uint32_t kOptionExtendedIspFirst = 8;  // extended ISP mode first
constexpr uint32_t kOptionExtendedState2 = 16;   // the extended state is 2

constexpr uint8_t kCmdEnterIsp = 0x5A;
constexpr uint8_t kCmdSoftReset = 0xA5;
constexpr uint8_t kCmdEnterExtendedIsp = 0x78;
constexpr uint32_t kModeChangePauseMs = 1000;
constexpr uint32_t kHeaderInvalidatePauseMs = 100;
constexpr uint32_t kRefusalPauseMs = 100;
constexpr uint32_t kRescueModeChangeSettleMs = 200;

constexpr uint32_t kCodeHeader = 0x100;          // "CY" or "DZ" of a code area
constexpr uint32_t kProtectedCodeMark = 0x6000;  // "PRO" and the protected-code version
constexpr uint32_t kProtectedCodeRegister = 0x806000;
constexpr uint8_t kSecureImageType = 83;  // 'S'
constexpr uint8_t kTypeHint107 = 107;

// The cameras updated through the header invalidation path.
bool invalidatesHeader(const DeviceOSInfo& f) {
  return f.vid == 0x03F0 && f.pid == 0x096D && (f.bcd == 0x0011 || f.bcd == 0x0012);
}

// The cameras that switch to the extended ISP mode before a protected-code upgrade.
bool extendedBeforeUpgrade(const DeviceOSInfo& f) {
  return (f.vid == 0x04F2 && (f.pid == 0xB6D2 || f.pid == 0xB6D6)) ||
         (f.vid == 0x174F && (f.pid == 0x118E || f.pid == 0x118F));
}

bool isRom110(const DeviceOSInfo& f) {
  return f.vid == chips::kBootRomVid && f.pid == chips::FindChip(110)->bootRomPid;
}

// The connection state line (bits 0 and 1 of register 0x20DD).
const char* connectionLine(uint8_t c, bool dotted) {
  static const char* const kDotted[] = {".C5\r\n", ".C4\r\n", ".C3\r\n", ".C2\r\n"};
  static const char* const kPlain[] = {"C5\r\n", "C4\r\n", "C3\r\n", "C2\r\n"};
  return dotted ? kDotted[c & 3] : kPlain[c & 3];
}

// After a mode command whose write answered `written`: a camera that keeps its connection gets a
// pause (and the write's answer stands), one that re-enumerates is opened again. The lines of
// the extended mode's first change are dotted.
LibStatus followModeChange(CameraLink& camera, const DeviceOSInfo& facts, uint8_t connection,
                           bool keepsConnection, LibStatus written, bool dotted) {
  const char* dot = dotted ? "." : "";
  LIB_LOG(kLogDbg, "%s", connectionLine(connection, dotted));
  if (keepsConnection) {
    LIB_LOG(kLogDbg, "%sSKIP RE-ENUM\r\n", dot);
    base::clock().sleepMs(kModeChangePauseMs);
    return written;
  }
  LIB_LOG(kLogDbg, "%sRE-ENUM\r\n", dot);
  return camera.reopen(facts, kModeChangeReopenTries, kDownloadReopenPauseMs);
}

// "P", "R", "O" from the first byte on, or backwards ending at the last byte.
bool hasProtectedCodeMark(const uint8_t b[4]) {
  return (b[0] == 'P' && b[1] == 'R' && b[2] == 'O') || (b[3] == 'P' && b[2] == 'R' && b[1] == 'O');
}

ExtContext* extOf(CameraLink& camera) {
  MyCoreExtBase* core = camera.core();
  return core ? core->ext : nullptr;
}

class ModeChange110 final : public Generation {
 public:
  StepResult Prepare(CameraLink& camera, UpdateJob& job) const override;
  StepResult PrepareRescue(CameraLink& camera, UpdateJob& job, const DeviceOSInfo& facts,
                           LibStatus coreStatus) const override;

 private:
  static StepResult protectedCode(CameraLink& camera, UpdateJob& job, uint8_t extendedState,
                                  uint16_t* reg, uint8_t* value, const DeviceOSInfo& facts);
};

StepResult ModeChange110::Prepare(CameraLink& camera, UpdateJob& job) const {
  const DownloadRequest& args = job.request;
  uint8_t extendedFlag = 0, extendedState = 0, connection = 0;
  LibStatus s = camera.readRegister(reg::kExtendedCommand, &extendedFlag);
  if (s == S_OK) s = camera.readRegister(reg::kFirmwareState, &extendedState);
  if (s == S_OK) s = camera.readRegister(reg::kSiliconStage, &connection);
  DeviceOSInfo facts;
  if (s == S_OK) s = camera.readFacts(&facts);
  if (s != S_OK) return StepResult::end(s);

  if (invalidatesHeader(facts)) {
    s = camera.releaseFlashProtection(args.flashTypeCode);
    if (s != S_OK) return StepResult::end(s);
    const uint8_t zeros[2] = {0, 0};
    // Best effort: the soft reset that follows is what is checked; a header left in place only
    // means the chip boots its old code once more.
    if (ExtContext* ext = extOf(camera)) spi_port::PageProgram(ext, kCodeHeader, zeros);
    base::clock().sleepMs(kHeaderInvalidatePauseMs);
    s = camera.writeRegister(reg::kFirmwareCommand, kCmdSoftReset);
    if (s != S_OK) return StepResult::end(s);
    LIB_LOG(kLogDbg, ".RE-ENUM.\r\n");
    s = camera.reopen(facts, kModeChangeReopenTries, kDownloadReopenPauseMs);
    return s == S_OK ? StepResult::next() : StepResult::end(s);
  }

  uint8_t chipClass = 0, keep = 0;
  s = camera.readRegister(reg::kChipClass, &chipClass);
  if (s != S_OK) return StepResult::end(s);
  host::KeyState keys = host::backend().keyState();
  s = camera.readRegister(reg::kSkipReenum, &keep);
  if (s != S_OK) return StepResult::end(s);
  const bool keepsConnection = (connection & 3) != 3 && keep == 1;

  if (HasDownloadOption(args.options, kOptionExtendedIspFirst)) {
    LibStatus w = camera.writeRegister(reg::kExtendedCommand, kCmdEnterExtendedIsp);
    base::clock().sleepMs(kModeChangePauseMs);
    s = followModeChange(camera, facts, connection, keepsConnection, w, true);
    if (s != S_OK) return StepResult::end(s);
  }
  if (HasDownloadOption(args.options, kOptionExtendedState2)) extendedState = 2;

  uint16_t reg = reg::kFirmwareCommand;
  uint8_t value = kCmdEnterIsp;
  if (!(keys.shift && keys.ctrl)) {
    const bool extended = (extendedFlag & 1) || (extendedState & 0x80);
    if (!extended) {
      if (job.workMatches(kCodeHeader, "DZ")) {
        base::clock().sleepMs(kRefusalPauseMs);
        job.refuse();
        LIB_LOG(kLogErr, "Cannot download binary to current device\n");
        return StepResult::end(E_NOINTERFACE);
      }
    } else {
      StepResult r = protectedCode(camera, job, extendedState, &reg, &value, facts);
      if (r.done) return r;
    }
  }

  LibStatus w = camera.writeRegister(reg, value);
  if (!NoReEnumSetting()) {
    s = followModeChange(camera, facts, connection, keepsConnection, w, false);
    if (s != S_OK) return StepResult::end(s);
  } else {
    LIB_LOG(kLogDbg, "NO RE-ENUM\r\n");
    base::clock().sleepMs(kModeChangePauseMs);
  }

  s = camera.writeRegister(reg::kAfterModeChange, 1);
  if (s != S_OK) return StepResult::end(s);
  uint8_t flashType = 0;
  // Only for the device's side effect (the chip's flash command set); the core asks again.
  (void)camera.readFlashType(&flashType);
  return StepResult::next();
}

// A chip in its extended mode: which command brings it into the mode the image needs, and
// whether the image may replace the device's protected code at all.
StepResult ModeChange110::protectedCode(CameraLink& camera, UpdateJob& job, uint8_t extendedState,
                                        uint16_t* reg, uint8_t* value, const DeviceOSInfo& facts) {
  const DownloadRequest& args = job.request;
  *reg = reg::kExtendedCommand;
  *value = kCmdEnterExtendedIsp;
  uint8_t type = 0;
  // An image of no known type keeps type 0, which is not the secure one.
  (void)GetFWType(args.image, &type, args.imageSize, kTypeHint107);
  if (type == kSecureImageType) {
    LIB_LOG(kLogErr, "Cannot download this FW to secureBIO device.\r\n");
    return StepResult::end(E_UNEXPECTED);
  }
  uint32_t codeOffset = 0;
  if (GetFWCodeOffset(args.image, args.imageSize, &codeOffset) != S_OK) codeOffset = 0;
  const bool protectedCodeImage = job.workMatches(kCodeHeader, "CY") &&
                                  job.workMatches(codeOffset + kCodeHeader, "DZ") &&
                                  job.workMatches(kProtectedCodeMark, "PRO");
  if (!protectedCodeImage) return StepResult::next();

  uint8_t mark[4] = {};
  ExtContext* ext = extOf(camera);
  LibStatus s = zcore::ReadRegister32(ext, kProtectedCodeRegister, mark);
  if (s != S_OK) s = zcore::ReadFlash64(ext, kProtectedCodeMark, sizeof mark, mark);
  if (s != S_OK) return StepResult::end(s);
  if (!hasProtectedCodeMark(mark)) {
    *reg = reg::kFirmwareCommand;
    *value = kCmdEnterIsp;
    return StepResult::next();
  }

  const uint8_t imageVersion = job.workByte(kProtectedCodeMark + 3);
  if (extendedState == imageVersion) return StepResult::next();
  if (extendedState > imageVersion) {
    LIB_LOG(kLogErr, "Protected code version not match, cannot downgrades to this version\r\n");
    job.refuse();
    return StepResult::end(E_UNEXPECTED);
  }
  if (extendedBeforeUpgrade(facts)) {
    s = camera.writeRegister(reg::kExtendedCommand, kCmdEnterExtendedIsp);
    if (s == S_OK) s = camera.reopen(facts, kModeChangeReopenTries, kDownloadReopenPauseMs);
    if (s != S_OK) return StepResult::end(s);
  }
  *reg = reg::kFirmwareCommand;
  *value = kCmdEnterIsp;
  return StepResult::next();
}

// Up to three mode changes until the camera shows its boot ROM identity; then its write-protect
// pin is released. A camera already in its boot ROM needs neither.
StepResult ModeChange110::PrepareRescue(CameraLink& camera, UpdateJob& job,
                                        const DeviceOSInfo& facts, LibStatus coreStatus) const {
  if (isRom110(facts)) return StepResult::next();
  struct ModeChange {
    uint16_t reg;
    uint8_t value;
  };
  static constexpr ModeChange kChanges[] = {{reg::kFirmwareCommand, kCmdEnterIsp},
                                            {reg::kExtendedCommand, kCmdEnterExtendedIsp},
                                            {reg::kFirmwareCommand, kCmdEnterIsp}};
  for (const ModeChange& m : kChanges) {
    LibStatus s = camera.writeRegister(m.reg, m.value);
    if (s != S_OK) return StepResult::end(s);
    base::clock().sleepMs(kRescueModeChangeSettleMs);
    s = camera.reopen(job.startFacts, kRetryReopenTries, kRetryReopenPauseMs);
    if (s != S_OK) return StepResult::end(s);
    DeviceOSInfo now;
    s = camera.readFacts(&now);
    if (s != S_OK) return StepResult::end(s);
    if (isRom110(now)) {
      s = camera.writeRegister(reg::kPinEnable, 8);
      if (s == S_OK) s = camera.writeRegister(reg::kPinLevel, 8);
      return s == S_OK ? StepResult::next() : StepResult::end(s);
    }
  }
  LIB_LOG(kLogErr, " !!! Rescue FAIL, operation fail !!! \r\n");
  // The download itself failed: its status stays the answer.
  return StepResult::end(coreStatus);
}

}  // namespace

const Generation& Generation110() {
  static const ModeChange110 kPhases;
  return kPhases;
}

}  // namespace camlib
