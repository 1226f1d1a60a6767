/*
 * Carries out the register-level work the cores share over the extension-unit context. It reads
 * the flash ID through the command slots, the SPI master registers or the SPI command port, and
 * tries opcodes in turn until the flash table knows the ID. It also reads sub-versions from flash,
 * checks the write-protect pin against marks in chip registers, writes reset sequences and clears
 * block protection. The *Op functions add the frame log line and the null-context and
 * null-argument checks before calling the plain helpers.
 */
#include "camlib/cores/core_register_ops.h"

#include <algorithm>
#include <array>

#include "camlib/chip_identify.h"
#include "camlib/chips/registers.h"
#include "camlib/common/debug_message.h"
#include "camlib/cores/spi_command_port.h"
#include "camlib/flash/flash_tables.h"
#include "camlib/flash/zcore.h"

namespace camlib {

namespace core_ops {

namespace {

// Combined with OR, not added, to the code offset in SubVersionAtCode, so an offset of 0x10000
// reads four bytes at 0x10092.
constexpr uint32_t kSubVersionOffset = 0x92;

// For the command-slot ID read, the slot value goes to control 7 and the opcode to control 8, and
// the three ID bytes come back from control 23.
constexpr uint32_t kControlCommandSlot = 7;
constexpr uint32_t kControlCommandOpcode = 8;
constexpr uint32_t kControlFlashId = 23;
constexpr uint8_t kFlashIdSlot = 13;

// ProbeFlashType tries these in this order, and passes each opcode to Get_FlashType_By_ID together
// with the ID it read.
constexpr uint8_t kProbeOpcodes[] = {0x9F, 0x90, 0xAB};

// sameMark compares these byte for byte with four registers; no terminating null is stored or
// compared.
constexpr char kFirmwarePinMark[4] = {'F', 'W', 'P', 'O'};
constexpr char kHostPinMark[4] = {'D', 'E', 'L', 'L'};

// The module whose firmware drives the pin itself although it carries the host mark.
constexpr uint16_t kPinExemptVid = 0x2E7B;
constexpr uint16_t kPinExemptPid = 0x0B19;
constexpr uint16_t kPinExemptBcd = 0x0100;

// Writes one byte to a control and logs the status when it is not S_OK; the status is returned
// either way.
LibStatus xuSetByte(ExtContext* ext, uint32_t control, uint8_t value) {
  LibStatus s = ext->XuSet(control, 1, &value);
  if (s != S_OK) LIB_LOG_HRESULT(s);
  return s;
}

// Reads four consecutive registers; failed reads leave zeros (the marks then do not match).
std::array<char, 4> readMark(ExtContext* ext, uint16_t first) {
  // A null context reads no registers, so the mark stays all zeros.
  std::array<char, 4> mark{};
  for (uint16_t i = 0; i < 4; ++i) {
    uint8_t v = 0;
    if (ext && ReadAsicRegister(ext, static_cast<uint16_t>(first + i), &v) == S_OK)
      mark[i] = static_cast<char>(v);
  }
  return mark;
}

bool sameMark(const std::array<char, 4>& a, const char (&b)[4]) {
  return std::equal(a.begin(), a.end(), b);
}

}  // namespace

// Every *Op function calls this first, so a core without a context answers E_POINTER after one log
// line.
bool HasContext(const ExtContext* ext) {
  if (ext) return true;
  LIB_LOG(kLogErr, "pExt is NULL\r\n");
  return false;
}

LibStatus ReadFlashIdXU(ExtContext* ext, uint8_t out[3], uint8_t opcode) {
  if (!HasContext(ext)) return E_POINTER;
  LibStatus s = xuSetByte(ext, kControlCommandSlot, kFlashIdSlot);
  if (s == S_OK) s = xuSetByte(ext, kControlCommandSlot, kFlashIdSlot);
  if (s == S_OK) s = xuSetByte(ext, kControlCommandOpcode, opcode);
  // Any failed write returns before the ID is fetched, and out is left as the caller passed it.
  if (s != S_OK) return s;
  s = ext->XuGet(kControlFlashId, 3, out);
  if (s != S_OK) {
    LIB_LOG_HRESULT(s);
    return s;
  }
  // Any single 0x00 or 0xFF byte counts as no answer, but out keeps the bytes read, so
  // ProbeFlashType can still look them up when it tolerates E_FAIL.
  for (int i = 0; i < 3; ++i)
    if (out[i] == 0x00 || out[i] == 0xFF) return E_FAIL;
  return S_OK;
}

LibStatus ReadFlashIdLegacy(ExtContext* ext, uint8_t out[3], uint8_t opcode) {
  if (!HasContext(ext)) return E_POINTER;
  // The select level is read once and used twice: to select the flash now, and, as 2 minus it, at
  // the end (level 0 gives 2).
  const uint8_t select = GetFlashSelectLevel();
  LibStatus s = zcore::SpiWriteDisable(ext);  // also hands the bus to the host
  if (s == S_OK) s = WriteAsicRegister(ext, reg::kSpiSelect, select);
  if (s == S_OK) s = WriteAsicRegister(ext, reg::kSpiOut, opcode);
  if (s != S_OK) return s;
  // For opcodes other than 0x9F, three zero bytes follow the opcode, each written after the bus
  // goes idle; 0x9F goes straight to the reads.
  if (opcode != 0x9F) {
    for (int i = 0; i < 3; ++i) {
      s = zcore::SpiWaitIdle(ext);
      if (s == S_OK) s = WriteAsicRegister(ext, reg::kSpiOut, 0);
      if (s != S_OK) return s;
    }
    s = zcore::SpiWaitIdle(ext);
    if (s != S_OK) return s;
  }
  // Each ID byte takes a discarded read of kSpiClockIn, a wait, the byte from kSpiIn and another
  // wait.
  for (int i = 0; i < 3; ++i) {
    uint8_t dummy = 0;
    s = ReadAsicRegister(ext, reg::kSpiClockIn, &dummy);
    if (s == S_OK) s = zcore::SpiWaitIdle(ext);
    if (s == S_OK) s = ReadAsicRegister(ext, reg::kSpiIn, &out[i]);
    if (s == S_OK) s = zcore::SpiWaitIdle(ext);
    if (s != S_OK) return s;
  }
  // Reached only after all three bytes were read; an earlier failure leaves the select register at
  // the select level.
  return WriteAsicRegister(ext, reg::kSpiSelect, static_cast<uint8_t>(2 - select));
}

// The output starts at 0, so a probe that breaks off or finds nothing leaves 0.
LibStatus ProbeFlashType(MyCoreExtBase& core, const FlashIdReader& read, LibStatus tolerated,
                         uint8_t* flashTypeCode) {
  *flashTypeCode = 0;
  for (uint8_t opcode : kProbeOpcodes) {
    uint8_t id[3] = {};
    LibStatus s = read(id, opcode);
    // A status other than S_OK or the tolerated one logs and stops the whole probe, and the later
    // opcodes are not tried.
    if (s != S_OK && s != tolerated) {
      LIB_LOG(kLogErr, "Read flash ID 0x%02X fail [0x%X]\r\n", opcode, static_cast<unsigned>(s));
      break;
    }
    *flashTypeCode = core.Get_FlashType_By_ID(id, opcode);
    if (*flashTypeCode != 0) return s;
  }
  return 1;
}

LibStatus SubVersionFromHeader(ExtContext* ext, uint8_t* out) {
  uint8_t head[2] = {};
  LibStatus s = zcore::ReadFlash64(ext, 0, 2, head);
  if (s != S_OK) return s;
  // The header must start with 0x89 and carry 1 or 2 in the high nibble of its second byte;
  // otherwise the answer is 1 and out is not written.
  const uint8_t family = head[1] >> 4;
  if (head[0] != 0x89 || (family != 1 && family != 2)) return 1;
  uint8_t pointer[2] = {};
  s = zcore::ReadFlash64(ext, 4, 2, pointer);
  if (s != S_OK) return s;
  // Bytes 4 and 5 form a big-endian offset: bytes 0x01 and 0x20 give 0x0120, and the two bytes at
  // 0x011E become the sub-version.
  const uint32_t descriptors = static_cast<uint32_t>(pointer[0]) << 8 | pointer[1];
  return zcore::ReadFlash64(ext, descriptors - 2, 2, out);
}

LibStatus CheckWriteProtectPin(MyCoreExtBase& core, const WriteProtectRule& rule) {
  ExtContext* ext = core.ext;
  const std::array<char, 4> firmwareMark = readMark(ext, reg::kWriteProtectMark);
  // The check against VID, PID and BCD runs before the host mark is read, so that one module
  // always answers 0 under a host-released rule.
  if (rule.hostReleased) {
    if (core.record.vid == kPinExemptVid && core.record.pid == kPinExemptPid &&
        core.record.bcd == kPinExemptBcd)
      return 0;
    // With the host mark present, the pin's bit is written to both the enable and the level
    // register and 0 is returned; failures of these two writes are ignored.
    if (sameMark(readMark(ext, reg::kHostReleaseMark), kHostPinMark)) {
      LIB_LOG(kLogDbg, "DELL #WP\r\n");
      (void)WriteAsicRegister(ext, reg::kPinEnable, rule.pinMask);
      (void)WriteAsicRegister(ext, reg::kPinLevel, rule.pinMask);
      return 0;
    }
  }
  // The firmware mark was read before the host branch; without it the pin is never read and the
  // answer is 0.
  if (!sameMark(firmwareMark, kFirmwarePinMark)) return 0;
  // A pin level that cannot be read counts as holding the flash: the download is refused
  // rather than started against a protected part.
  uint8_t levels = 0;
  (void)ReadAsicRegister(ext, reg::kPinLevels, &levels);
  return (levels & rule.pinMask) ? 0 : 1;
}

// An empty span writes nothing and answers S_OK; after a failure, no further writes are made.
LibStatus WriteRegisters(ExtContext* ext, std::span<const RegisterWrite> writes) {
  for (const RegisterWrite& w : writes) {
    LibStatus s = WriteAsicRegister(ext, w.address, w.value);
    if (s != S_OK) return s;
  }
  return S_OK;
}

int StatusByteCount(uint8_t flashTypeCode) {
  return flash_tables::hasQuirk(flashTypeCode, flash_tables::kQuirkTwoStatusBytes) ? 2 : 1;
}

LibStatus SpiPortFlashUnlock(MyCoreExtBase& core, uint8_t flashTypeCode) {
  // Bring the extension list and the flash identification up to date; what they find is not
  // needed for the unlock itself.
  FlashIdentity& identity = core.record.flashIdentity;
  // The list is fetched only when empty, and the ID is read only when a byte of the stored triple
  // is 0; ReadSF_ID writes into the local copy id.
  if (identity.extensionList.empty()) (void)core.GetListAndDecrypt(&identity.extensionList);
  if (!identity.extensionList.empty()) {
    std::array<uint8_t, 3> id = identity.id;
    if (id[0] == 0 || id[1] == 0 || id[2] == 0) (void)core.ReadSF_ID(id.data());
    FlashTypeInfo info;
    (void)core.ExtensionFlashCommandExplore(id[0], id[1], id[2], &info, &identity.extensionList);
  }
  // Write enable comes before the status write; if it fails, the unlock ends before any status
  // byte is sent.
  LibStatus s = spi_port::Command(core.ext, spi_port::kOpWriteEnable);
  if (s != S_OK) return s;
  const uint8_t zeros[2] = {0, 0};
  // Sends two zero bytes for a flash type with the two-status-byte quirk, otherwise one.
  return spi_port::WriteStatus(core.ext,
                               std::span<const uint8_t>(zeros, StatusByteCount(flashTypeCode)));
}

LibStatus GetFlashTypeOp(MyCoreExtBase& core, const char* name, FlashIdSource source,
                         uint8_t* flashTypeCode) {
  LIB_LOG_IN(name);
  if (!HasContext(core.ext)) return E_POINTER;
  if (!flashTypeCode) {
    LIB_LOG(kLogErr, "Parameter is NULL\r\n");
    return E_INVALIDARG;
  }
  ExtContext* ext = core.ext;
  // The source picks both the reader and the tolerated status: E_FAIL for the command-slot and SPI
  // master paths, and only 1 for the clean-only command-slot path and the SPI port.
  switch (source) {
    case FlashIdSource::CommandSlots:
    case FlashIdSource::CommandSlotsCleanOnly:
      return ProbeFlashType(
          core, [ext](uint8_t id[3], uint8_t op) { return ReadFlashIdXU(ext, id, op); },
          source == FlashIdSource::CommandSlots ? E_FAIL : 1, flashTypeCode);
    case FlashIdSource::SpiPort:
      return ProbeFlashType(
          core, [ext](uint8_t id[3], uint8_t op) { return spi_port::ReadId(ext, op, id); }, 1,
          flashTypeCode);
    case FlashIdSource::SpiMaster:
      return ProbeFlashType(
          core, [ext](uint8_t id[3], uint8_t op) { return ReadFlashIdLegacy(ext, id, op); }, E_FAIL,
          flashTypeCode);
  }
  // Reached only for a source value outside the four enumerators.
  return E_UNEXPECTED;
}

LibStatus GetSubVersionOp(MyCoreExtBase& core, const char* name, uint8_t* out) {
  LIB_LOG_IN(name);
  if (!HasContext(core.ext)) return E_POINTER;
  if (!out) {
    LIB_LOG(kLogErr, "Parameter is NULL\r\n");
    return E_INVALIDARG;
  }
  // The header is read at flash offset 0 on every call; nothing is cached.
  return SubVersionFromHeader(core.ext, out);
}

LibStatus SubVersionAtCode(ExtContext* ext, uint32_t codeOffset, uint8_t out[4]) {
  return zcore::ReadFlash64(ext, codeOffset | kSubVersionOffset, 4, out);
}

// Logs the frame line only; no register is touched.
LibStatus NotImplementedOp(const char* name) {
  LIB_LOG_IN(name);
  return E_NOTIMPL;
}

LibStatus CheckWriteProtectedOp(MyCoreExtBase& core, const char* name,
                                const WriteProtectRule& rule) {
  LIB_LOG_IN(name);
  if (!HasContext(core.ext)) return E_POINTER;
  return CheckWriteProtectPin(core, rule);
}

LibStatus SpiPortFlashUnlockOp(MyCoreExtBase& core, const char* name, uint8_t flashTypeCode) {
  LIB_LOG_IN(name);
  if (!HasContext(core.ext)) return E_POINTER;
  return SpiPortFlashUnlock(core, flashTypeCode);
}

LibStatus SpiPortBusyWaitOp(MyCoreExtBase& core, const char* name) {
  LIB_LOG_IN(name);
  if (!HasContext(core.ext)) return E_POINTER;
  return spi_port::BusyWait(core.ext);
}

// Only the context and out are checked; the opcode passes unchanged to the SPI command port read.
LibStatus ReadSFMethodOp(MyCoreExtBase& core, const char* name, uint8_t out[3], uint8_t opcode) {
  LIB_LOG_IN(name);
  if (!HasContext(core.ext)) return E_POINTER;
  if (!out) {
    LIB_LOG(kLogErr, "Parameter is NULL\r\n");
    return E_INVALIDARG;
  }
  return spi_port::ReadId(core.ext, opcode, out);
}

LibStatus FirmwareSoftResetOp(MyCoreExtBase& core, const char* name) {
  LIB_LOG_IN(name);
  if (!HasContext(core.ext)) return E_POINTER;
  // A single register write of the soft-reset command; the answer is that write's status, with no
  // wait on the chip.
  return WriteAsicRegister(core.ext, reg::kFirmwareCommand, kCommandSoftReset);
}

uint8_t StatusWriteMode(uint8_t flashTypeCode) {
  return flash_tables::hasQuirk(flashTypeCode, flash_tables::kQuirkEwsr) ? kStatusWriteEwsr
                                                                         : kStatusWriteWren;
}

// Logs the same line four times and touches no device.
LibStatus NoDownload() {
  for (int i = 0; i < 4; ++i) LIB_LOG(kLogErr, "Error: No implement\r\n");
  return E_NOTIMPL;
}

}  // namespace core_ops

}  // namespace camlib
