// Bringing the chip into the mode its core downloads in: chip code 107 enters its boot ROM (or
// is already there), chip code 110 enters its ISP or extended ISP mode according to its state
// and the image.
#include "base/clock.h"
#include "camlib/camera_data.h"
#include "camlib/chips/registers.h"
#include "camlib/download/download_fw_run.h"
#include "camlib/download/reset_to_rom.h"
#include "camlib/flash/image_layout.h"
#include "camlib/host/backend.h"

namespace camlib {

namespace {

// This is the pause after clearing the low-power register of a chip code 107 that is in its boot
// ROM.
constexpr uint32_t kLowPowerClearMs = 10;

// Writing 0x5A to the firmware command register enters ISP. 0xA5 written there soft-resets the
// chip after header invalidation. 0x78 written to the extended command register enters extended
// ISP.
constexpr uint8_t kCmdEnterIsp = 0x5A;
constexpr uint8_t kCmdSoftReset = 0xA5;
constexpr uint8_t kCmdEnterExtendedIsp = 0x78;
// This is the wait after a mode command when the connection is kept or re-enumeration is turned
// off.
constexpr uint32_t kModeChangePauseMs = 1000;
constexpr uint32_t kHeaderInvalidatePauseMs = 100;
constexpr uint32_t kRefusalPauseMs = 100;

// The code area's two-byte signature is checked at this offset, and header invalidation writes its
// two zero bytes here.
constexpr uint32_t kCodeHeader = 0x100;          // "CY" or "DZ" of a code area
constexpr uint32_t kProtectedCodeMark = 0x6000;  // "PRO" and the protected-code version
// This register is read for the device's protected-code mark. When that read fails, the flash at
// kProtectedCodeMark is read instead.
constexpr uint32_t kProtectedCodeRegister = 0x806000;
constexpr uint8_t kSecureImageType = 83;  // 'S'
constexpr uint8_t kTypeHint107 = 107;

bool isRom107(const DeviceOSInfo& f) {
  // Only the VID and the PID's high byte are matched, so any low byte of the PID passes.
  return f.vid == chips::kBootRomVid && (f.pid & 0xFF00) == chips::kBootRomPidHigh;
}

// The cameras updated through the header invalidation path.
bool invalidatesHeader(const DeviceOSInfo& f) {
  return f.vid == 0x03F0 && f.pid == 0x096D && (f.bcd == 0x0011 || f.bcd == 0x0012);
}

// The cameras that switch to the extended ISP mode before a protected-code upgrade.
bool extendedBeforeUpgrade(const DeviceOSInfo& f) {
  return (f.vid == 0x04F2 && (f.pid == 0xB6D2 || f.pid == 0xB6D6)) ||
         (f.vid == 0x174F && (f.pid == 0x118E || f.pid == 0x118F));
}

// The connection state line (bits 0 and 1 of register 0x20DD).
const char* connectionLine(uint8_t c, bool dotted) {
  // The table is indexed by c & 3, so 0 gives C5 and 3 gives C2. The dotted form is logged on the
  // extended-ISP-first path.
  static const char* const kDotted[] = {".C5\r\n", ".C4\r\n", ".C3\r\n", ".C2\r\n"};
  static const char* const kPlain[] = {"C5\r\n", "C4\r\n", "C3\r\n", "C2\r\n"};
  return dotted ? kDotted[c & 3] : kPlain[c & 3];
}

// "P", "R", "O" from the first byte on, or backwards ending at the last byte.
bool hasProtectedCodeMark(const uint8_t b[4]) {
  // Both byte orders match: "PRO?" and "?ORP".
  return (b[0] == 'P' && b[1] == 'R' && b[2] == 'O') || (b[3] == 'P' && b[2] == 'R' && b[1] == 'O');
}

}  // namespace

StepResult DownloadRun::prepare107() {
  uint8_t state = 0;
  LibStatus s = readRegister(reg::kProduct, &state);
  if (s != S_OK) return StepResult::end(s);
  DeviceOSInfo facts;
  s = cam_.Get_information_OS(&facts, nullptr);
  if (s != S_OK) return StepResult::end(s);

  if (!isRom107(facts)) {
    // A state below 2 takes the core's reset, which closes the camera here and reopens it. A state
    // of 2 or more uses the facade's ResetToROMBeforeDL.
    if (state < 2) {
      LibStatus reset = corecall::ResetToROMBeforeDL(cam_.hand);
      cam_.VeltrixCam_UnInit();
      // A chip that dropped off the bus while told to restart has restarted.
      if (reset != S_OK && reset != kStatusDeviceGone) return StepResult::end(reset);
      // kAlreadyClosed is passed because UnInit has already run. The facts are re-read so that the
      // check below sees the device as it came back.
      s = ReopenCamera(cam_, facts, kRetryReopenTries, kDownloadReopenPauseMs,
                       ReopenClose::kAlreadyClosed);
      if (s != S_OK) return StepResult::end(s);
      s = cam_.Get_information_OS(&facts, nullptr);
      if (s != S_OK) return StepResult::end(s);
    } else {
      s = cam_.ResetToROMBeforeDL();
      if (s != S_OK) return StepResult::end(s);
    }
    // The state-2-or-more branch does not re-read the facts, so it always returns here. A device
    // still outside its ROM skips the low-power step.
    if (!isRom107(facts)) return StepResult::next();
  }

  LIB_LOG(kLogDbg, "Disable LPML1\r\n");
  uint8_t lowPower = 0;
  s = readRegister(reg::kLowPower, &lowPower);
  if (s != S_OK) return StepResult::end(s);
  // Only a nonzero low-power value is cleared and waited for.
  if (lowPower != 0) {
    s = writeRegister(reg::kLowPower, 0);
    if (s != S_OK) return StepResult::end(s);
    base::clock().sleepMs(kLowPowerClearMs);
  }
  return StepResult::next();
}

StepResult DownloadRun::prepare110() {
  uint8_t extendedFlag = 0, extendedState = 0, connection = 0;
  LibStatus s = readRegister(reg::kExtendedCommand, &extendedFlag);
  if (s == S_OK) s = readRegister(reg::kFirmwareState, &extendedState);
  if (s == S_OK) s = readRegister(reg::kSiliconStage, &connection);
  DeviceOSInfo facts;
  if (s == S_OK) s = cam_.Get_information_OS(&facts, nullptr);
  // Any failed read ends preparation before anything is written.
  if (s != S_OK) return StepResult::end(s);

  // These cameras bypass the mode logic. After write protection is released, zeros are written
  // over the code header, the chip is soft-reset and reopened, and preparation ends with next().
  if (invalidatesHeader(facts)) {
    s = cam_.SetSF_WProtect_OFF(args_.flashTypeCode);
    if (s != S_OK) return StepResult::end(s);
    const uint8_t zeros[2] = {0, 0};
    corecall::SpiPortPageProgram(cam_.hand, kCodeHeader, zeros, sizeof zeros);
    base::clock().sleepMs(kHeaderInvalidatePauseMs);
    s = writeRegister(reg::kFirmwareCommand, kCmdSoftReset);
    if (s != S_OK) return StepResult::end(s);
    LIB_LOG(kLogDbg, ".RE-ENUM.\r\n");
    s = reopen(facts, kModeChangeReopenTries, kDownloadReopenPauseMs);
    return s == S_OK ? StepResult::next() : StepResult::end(s);
  }

  uint8_t chipClass = 0, keep = 0;
  s = readRegister(reg::kChipClass, &chipClass);
  if (s != S_OK) return StepResult::end(s);
  host::KeyState keys = host::backend().keyState();
  s = readRegister(reg::kSkipReenum, &keep);
  if (s != S_OK) return StepResult::end(s);
  // For example, connection 0x02 with kSkipReenum 1 keeps the connection. Connection 0x03, or any
  // other kSkipReenum value, leads to a reopen.
  const bool keepsConnection = (connection & 3) != 3 && keep == 1;

  // The extended ISP write's failure ends preparation only when the connection is kept; otherwise
  // the reopen's result decides.
  if (HasDownloadOption(args_.options, kOptionExtendedIspFirst)) {
    LibStatus w = writeRegister(reg::kExtendedCommand, kCmdEnterExtendedIsp);
    base::clock().sleepMs(kModeChangePauseMs);
    LIB_LOG(kLogDbg, "%s", connectionLine(connection, true));
    if (keepsConnection) {
      LIB_LOG(kLogDbg, ".SKIP RE-ENUM\r\n");
      base::clock().sleepMs(kModeChangePauseMs);
      if (w != S_OK) return StepResult::end(w);
    } else {
      LIB_LOG(kLogDbg, ".RE-ENUM\r\n");
      s = reopen(facts, kModeChangeReopenTries, kDownloadReopenPauseMs);
      if (s != S_OK) return StepResult::end(s);
    }
  }
  // Forcing state 2 clears bit 7, so the state alone no longer selects extended mode. The value 2
  // is also the device version that prepare110ProtectedCode compares.
  if (HasDownloadOption(args_.options, kOptionExtendedState2)) extendedState = 2;

  uint16_t reg = reg::kFirmwareCommand;
  uint8_t value = kCmdEnterIsp;
  // Holding both Shift and Ctrl on the host skips every image check and sends the plain ISP
  // command.
  if (!(keys.shift && keys.ctrl)) {
    // The chip counts as extended when bit 0 of the extended flag or bit 7 of the firmware state
    // is set. A chip that is not extended refuses an image whose code header reads "DZ".
    const bool extended = (extendedFlag & 1) || (extendedState & 0x80);
    if (!extended) {
      if (workMatches(kCodeHeader, "DZ")) {
        base::clock().sleepMs(kRefusalPauseMs);
        refuse();
        LIB_LOG(kLogErr, "Cannot download binary to current device\n");
        return StepResult::end(E_NOINTERFACE);
      }
    } else {
      StepResult r = prepare110ProtectedCode(extendedState, &reg, &value, facts);
      if (r.done) return r;
    }
  }

  // A failure of this write is returned only when the connection is kept. A reopen, or the wait
  // with re-enumeration off, goes on regardless of it.
  LibStatus w = writeRegister(reg, value);
  if (!NoReEnumSetting()) {
    LIB_LOG(kLogDbg, "%s", connectionLine(connection, false));
    if (keepsConnection) {
      LIB_LOG(kLogDbg, "SKIP RE-ENUM\r\n");
      base::clock().sleepMs(kModeChangePauseMs);
      if (w != S_OK) return StepResult::end(w);
    } else {
      LIB_LOG(kLogDbg, "RE-ENUM\r\n");
      s = reopen(facts, kModeChangeReopenTries, kDownloadReopenPauseMs);
      if (s != S_OK) return StepResult::end(s);
    }
  } else {
    LIB_LOG(kLogDbg, "NO RE-ENUM\r\n");
    base::clock().sleepMs(kModeChangePauseMs);
  }

  s = writeRegister(reg::kAfterModeChange, 1);
  if (s != S_OK) return StepResult::end(s);
  uint8_t flashType = 0;
  // The flash type is read here, but its status and value are not used.
  cam_.Get_FlashType(&flashType);
  return StepResult::next();
}

// A chip code 110 in its extended mode: which command brings it into the mode the image needs,
// and whether the image may replace the device's protected code at all.
StepResult DownloadRun::prepare110ProtectedCode(uint8_t extendedState, uint16_t* reg,
                                                uint8_t* value, const DeviceOSInfo& facts) {
  *reg = reg::kExtendedCommand;
  *value = kCmdEnterExtendedIsp;
  uint8_t type = 0;
  // An image typed 'S' is refused before any mark is read.
  GetFWType(args_.image, &type, args_.imageSize, kTypeHint107);
  if (type == kSecureImageType) {
    LIB_LOG(kLogErr, "Cannot download this FW to secureBIO device.\r\n");
    return StepResult::end(E_UNEXPECTED);
  }
  uint32_t codeOffset = 0;
  // A failed lookup leaves the offset at 0, so "CY" and "DZ" would both be sought at 0x100, and
  // that can never match.
  if (GetFWCodeOffset(args_.image, args_.imageSize, &codeOffset) != S_OK) codeOffset = 0;
  const bool protectedCodeImage = workMatches(kCodeHeader, "CY") &&
                                  workMatches(codeOffset + kCodeHeader, "DZ") &&
                                  workMatches(kProtectedCodeMark, "PRO");
  // For an image without protected code, the extended ISP command set above stays in place.
  if (!protectedCodeImage) return StepResult::next();

  uint8_t mark[4] = {};
  LibStatus s = corecall::ReadRegister32(cam_.hand, kProtectedCodeRegister, mark);
  // The flash copy is read only when the register read fails.
  if (s != S_OK) s = corecall::ReadFlash64(cam_.hand, kProtectedCodeMark, sizeof mark, mark);
  if (s != S_OK) return StepResult::end(s);
  // A device without the mark gets the plain ISP command.
  if (!hasProtectedCodeMark(mark)) {
    *reg = reg::kFirmwareCommand;
    *value = kCmdEnterIsp;
    return StepResult::next();
  }

  // The image's version is the byte after "PRO". For example, device 2 with image 2 keeps the
  // extended command, device 3 with image 2 refuses the downgrade, and device 2 with image 3
  // upgrades through plain ISP.
  const uint8_t imageVersion = workByte(kProtectedCodeMark + 3);
  if (extendedState == imageVersion) return StepResult::next();
  if (extendedState > imageVersion) {
    LIB_LOG(kLogErr, "Protected code version not match, cannot downgrades to this version\r\n");
    refuse();
    return StepResult::end(E_UNEXPECTED);
  }
  // The listed cameras first switch to extended ISP and are reopened, and they still receive the
  // plain ISP command afterwards.
  if (extendedBeforeUpgrade(facts)) {
    s = writeRegister(reg::kExtendedCommand, kCmdEnterExtendedIsp);
    if (s == S_OK) s = reopen(facts, kModeChangeReopenTries, kDownloadReopenPauseMs);
    if (s != S_OK) return StepResult::end(s);
  }
  *reg = reg::kFirmwareCommand;
  *value = kCmdEnterIsp;
  return StepResult::next();
}

}  // namespace camlib
