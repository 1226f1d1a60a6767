// Identification of the controller chip of an opened camera: a handful of controller registers,
// sometimes the first flash packet or control 17, the chip class byte and the USB identity give
// the chip code and variant that select the camera's core. "setting.ini" beside the executable
// can force a chip for testing.
#include "camlib/chip_identify.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "base/ini.h"
#include "camlib/camera.h"
#include "camlib/camera_data.h"
#include "camlib/chips/registers.h"
#include "camlib/common/lib_guard.h"
#include "camlib/common/module_settings.h"

namespace camlib {

namespace {

// The flash select level is process-wide, not per camera. IdentifyChip clears it to 0 before each
// identification, so the level read later is the one the last identification left.
std::atomic<uint8_t> g_flashSelectLevel{0};

// Registers read by the identification.

constexpr uint32_t kCtrlFlashAddress = 14;
constexpr uint32_t kCtrlFlashPacket = 22;
constexpr uint32_t kCtrlChipInfo = 17;
constexpr uint8_t kChipInfoA[4] = {0x15, 0x06, 0x20, 0x40};
constexpr uint8_t kChipInfoB[4] = {0x31, 0x12, 0x20, 0x20};

// The first 64-byte flash packet (flash address 0).
[[nodiscard]] LibStatus readFirstFlashPacket(ExtContext* ext, uint8_t (&packet)[64]) {
  // Control 14 takes the 4-byte flash address, and all zeros selects address 0 for the packet that
  // control 22 then returns. The get is skipped when the set fails, and either failure is logged
  // and returned.
  uint8_t address[4] = {0, 0, 0, 0};
  LibStatus s = ext->XuSet(kCtrlFlashAddress, 4, address);
  if (s == S_OK) s = ext->XuGet(kCtrlFlashPacket, 64, packet);
  if (s != S_OK) LIB_LOG_HRESULT(s);
  return s;
}

bool isNbCamera(uint16_t vid, uint16_t pid, uint16_t bcd) {
  for (const auto& c : kNbCameras) {
    // A negative bcd in a list entry matches any device release; otherwise vid, pid and bcd must
    // all be equal.
    if (c.vid == vid && c.pid == pid && (c.bcd < 0 || c.bcd == bcd)) return true;
  }
  return false;
}

struct Identity {
  uint8_t code = kChipCodeUnknown;
  uint8_t variant = kChipCodeUnknown;
};

// Chip code 113 (family mark 0x3E): the variant from registers, flash or the camera list.
[[nodiscard]] LibStatus identify113(ExtContext* ext, uint16_t vid, uint16_t pid, uint16_t bcd,
                                    Identity& id) {
  uint8_t y = 0, z = 0;
  LibStatus s = ReadAsicRegister(ext, reg::kVariantBit, &y);
  if (s != S_OK) return s;
  // Bit 7 picks 'u' when set and 't' when clear. A selector of 16 or more overrides this with 'v'.
  // A selector of 1 defers to byte 10 of the first flash packet: 0x3E gives 'v', 0xFF gives 't',
  // and any other value keeps the bit's choice. Other selectors give 't' only for a listed camera
  // with nonzero vid and pid.
  id.variant = (y & 0x80) ? 'u' : 't';
  s = ReadAsicRegister(ext, reg::kVariantSelector, &z);
  if (s != S_OK) return s;
  if (z >= 16) {
    id.variant = 'v';
  } else if (z == 1) {
    uint8_t packet[64] = {};
    s = readFirstFlashPacket(ext, packet);
    if (s != S_OK) return s;
    if (packet[10] == 0x3E) id.variant = 'v';
    if (packet[10] == 0xFF) id.variant = 't';
  } else if (vid != 0 && pid != 0 && isNbCamera(vid, pid, bcd)) {
    id.variant = 't';
  }
  return S_OK;
}

// The switch on the chip class byte's upper four bits.
void identifyByClass(ExtContext* ext, uint8_t classByte, uint8_t product, Identity& id) {
  switch (classByte >> 4) {
    case 0x6:
      id = {102, 'f'};
      SetFlashSelectLevel(2);
      break;
    case 0x8: id = {104, 'h'}; break;
    case 0x9:
      id = {103, 'g'};
      SetFlashSelectLevel(2);
      break;
    case 0xA: {
      uint8_t sub = 0;
      // A failed sub-class read counts as 0, so the chip becomes code 105 instead of failing
      // identification.
      if (ReadAsicRegister(ext, reg::kSubClass, &sub) != S_OK) sub = 0;
      id = sub == 0x10 ? Identity{108, 'l'} : Identity{105, 'i'};
      break;
    }
    case 0xB: id = {106, 'j'}; break;
    case 0xC:
      id = {107, 'k'};
      if (product == 4) id = {111, 'q'};
      if (product == 2) id = {111, 'r'};
      break;
    case 0xD: id = {109, 'm'}; break;
    case 0xE: id = {107, 'k'}; break;
    default: {
      // The default covers upper nibbles 0 to 5, 7 and 0xF. An even byte or 0x0F gives 110, so
      // 0x22 gives 110 and 0x23 gives 112.
      bool n = classByte == 0x00 || classByte == 0x0E || classByte == 0x0F || classByte % 2 == 0;
      id = n ? Identity{110, 'n'} : Identity{112, 's'};
      break;
    }
  }
}

// Steps after the family mark: product byte, board test and control 17, class switch.
[[nodiscard]] LibStatus identifyOther(ExtContext* ext, uint8_t classByte, Identity& id) {
  uint8_t product = 0;
  LibStatus s = ReadAsicRegister(ext, reg::kProduct, &product);
  if (s != S_OK) return s;
  // Products 5 and 6 are decided here, ahead of the board test and the class switch; product 5
  // also sets the flash select level back to 0.
  if (product == 5) {
    id = {112, 's'};
    SetFlashSelectLevel(0);
    return S_OK;
  }
  if (product == 6) {
    id = {113, 't'};
    return S_OK;
  }
  uint8_t r1 = 0, r2 = 0;
  s = ReadAsicRegister(ext, reg::kBoardTest1, &r1);
  if (s != S_OK) return s;
  s = ReadAsicRegister(ext, reg::kBoardTest2, &r2);
  if (s != S_OK) return s;
  // Control 17 is consulted only when the board-test pair is not 0x0D/0x08 and the class byte is
  // not 0x1F. It is also consulted only when the control reports a 4-byte length. The four bytes
  // then choose between 114 and 111 'q', and the read's status is returned. Every other case goes
  // to the class switch.
  if (!((r1 == 0x0D && r2 == 0x08) || classByte == 0x1F)) {
    uint32_t len = 0;
    (void)ext->XuGetLength(kCtrlChipInfo, &len);  // a length that cannot be had stays 0: no info
    if (len == 4) {
      uint8_t info[4] = {};
      s = ext->XuGet(kCtrlChipInfo, 4, info);
      bool known = std::equal(info, info + 4, kChipInfoA) || std::equal(info, info + 4, kChipInfoB);
      id = known ? Identity{114, 'w'} : Identity{111, 'q'};
      return s;
    }
  }
  identifyByClass(ext, classByte, product, id);
  return S_OK;
}

void applySettings(Identity& id) {
  base::IniFile ini = ModuleSettings();
  if (ini.getInt("TEST", "ForceMCM", 0) == 1) {
    LIB_LOG(kLogWrn, "Force V350MCM mode!\r\n");
    id = {108, 'l'};
  }
  // The ICT value is the bitwise OR of the SETTING and DEBUG keys. Each matching kForcedChips
  // entry overwrites the identity in turn, so the last match wins, and it also overrides ForceMCM.
  int32_t ict = ini.getInt("SETTING", "ICT", 0) | ini.getInt("DEBUG", "ICT", 0);
  for (const auto& f : kForcedChips) {
    if (f.ict != ict) continue;
    id = {f.chipCode, f.chipVariant};
    LIB_LOG(kLogDbg, "%s", f.message);
  }
  if (ini.getInt("DEBUG", "whoareyou", 0) != 0) {
    const char* intro = ChipIntroduction(id.code, id.variant);
    if (intro) {
      LIB_LOG(kLogDbg, "%s", intro);
    } else {
      LIB_LOG(kLogDbg, "I'm (%d) ?????????\r\n", id.code);
    }
  }
}

}  // namespace

uint8_t GetFlashSelectLevel() {
  return g_flashSelectLevel.load();
}
void SetFlashSelectLevel(uint8_t level) {
  g_flashSelectLevel.store(level);
}

const char* ChipIntroduction(uint8_t code, uint8_t variant) {
  switch (code) {
    case 104: return "I'm RUVO_V310\r\n";
    case 105: return "I'm RUVO_V320\r\n";
    case 106: return "I'm RUVO_V330\r\n";
    case 107: return "I'm RUVO_V340\r\n";
    case 108: return "I'm RUVO_V350\r\n";
    case 109: return "I'm RUVO_V410\r\n";
    case 110: return "I'm RUVO_V420\r\n";
    case 111: return "I'm RUVO_V430\r\n";
    case 112: return "I'm RUVO_V510\r\n";
    case 113:
      if (variant == 'v') return "I'm RUVO_V520 DFU \r\n";
      if (variant == 't') return "I'm RUVO_V520 NB\r\n";
      if (variant == 'u') return "I'm RUVO_V520 Non-NB\r\n";
      return "I'm RUVO_V520 ???\r\n";
    case 115:
      if (variant == '{') return "I'm RUVO_V530 DFU NB\r\n";
      if (variant == 'z') return "I'm RUVO_V530 DFU non-NB\r\n";
      return "I'm RUVO_V530 DFU ???\r\n";
    default: return nullptr;
  }
}

LibStatus camera::kData::IdentifyChip(uint8_t classByte, uint16_t vid_, uint16_t pid_,
                                      uint16_t bcd_) {
  LIB_GUARD_EXT(ext);
  Identity id;
  SetFlashSelectLevel(0);
  vid = vid_;
  pid = pid_;
  bcd = bcd_;

  uint8_t mark = 0;
  LibStatus s = ReadAsicRegister(ext, reg::kFamilyMark, &mark);
  if (s == S_OK) {
    if (mark == 0x3E) {
      id.code = 113;
      s = identify113(ext, vid_, pid_, bcd_, id);
    } else if (mark == 0x41) {
      id.code = 115;
      uint8_t y = 0;
      s = ReadAsicRegister(ext, reg::kVariantBit, &y);
      if (s == S_OK) id.variant = (y & 0x80) ? '{' : 'z';
    } else {
      s = identifyOther(ext, classByte, id);
    }
  }

  // A chip that no step identified becomes code 101, and the error is dropped so the method
  // answers S_OK. This includes a chip whose family-mark read failed.
  if (id.code == kChipCodeUnknown) {
    id.code = 101;
    s = S_OK;
  }
  // For code 110 the silicon-stage register is read only for its status, which becomes the
  // method's answer.
  if (id.code == 110) {
    uint8_t ignored = 0;
    s = ReadAsicRegister(ext, reg::kSiliconStage, &ignored);
  }
  // Settings are applied last, so a forced chip overrides the registers. The code and variant are
  // stored in the ExtContext even when s reports an error.
  applySettings(id);
  ext->chipCode = id.code;
  ext->chipVariant = id.variant;
  return s;
}

}  // namespace camlib
