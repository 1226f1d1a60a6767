// zcore routines of the block path: packets, 32-bit registers, the interleaved sector write,
// the chip reset and the shading table address.
#include <algorithm>
#include <cstring>
#include <vector>

#include "camlib/common/debug_message.h"
#include "camlib/flash/flash_identification.h"
#include "camlib/flash/zcore.h"

namespace camlib {

using namespace flash_xu;

namespace zcore {

namespace {

constexpr uint8_t kChipPacketCount = 106;  // its packets carry the data count first

}  // namespace

// Points the address control at `address`, then reads one whole packet; the buffer starts as 0xFF.
LibStatus ReadFlash64(ExtContext* ext, uint32_t address, uint32_t count, uint8_t* out) {
  if (!haveContext(ext)) return E_POINTER;
  if (!out) {
    LIB_LOG(kLogErr, "Parameter is NULL\r\n");
    return E_INVALIDARG;
  }
  LibStatus s = setAddress(ext, kAddress, address);
  if (s != S_OK) return s;
  uint8_t packet[kPacketSize];
  std::memset(packet, 0xFF, sizeof packet);
  s = logged(ext->XuGet(kPacket, sizeof packet, packet));
  if (s != S_OK) return s;
  // A count above one packet is cut to kPacketSize bytes, not refused, and the rest of out stays
  // untouched.
  std::memcpy(out, packet, std::min<uint32_t>(count, kPacketSize));
  return S_OK;
}

LibStatus WriteFlash64(ExtContext* ext, uint32_t address, uint32_t count, const uint8_t* data) {
  if (!haveContext(ext)) return E_POINTER;
  if (!data) {
    LIB_LOG(kLogErr, "Parameter is NULL\r\n");
    return E_INVALIDARG;
  }
  // A packet carries 64 data bytes (63 behind the count byte); more is refused, not cut.
  bool countFirst = ext->chipCode == kChipPacketCount;
  if (count > (countFirst ? kPacketSize - 1 : kPacketSize)) {
    LIB_LOG(kLogErr, "Flash packet of %u bytes too long\r\n", count);
    return E_INVALIDARG;
  }
  uint8_t packet[kPacketSize];
  std::memset(packet, 0xFF, sizeof packet);
  // For 10 bytes on chip 106: packet[0] = 10, data in bytes 1-10, bytes 11 on stay 0xFF. Other
  // chips get the data from byte 0.
  if (countFirst) {
    packet[0] = static_cast<uint8_t>(count);
    std::memcpy(packet + 1, data, count);
  } else {
    std::memcpy(packet, data, count);
  }
  // The address is set only after the checks, so a refused write reaches no device control.
  LibStatus s = setAddress(ext, kAddress, address);
  if (s != S_OK) return s;
  return logged(ext->XuSet(kPacket, sizeof packet, packet));
}

LibStatus ReadRegister32(ExtContext* ext, uint32_t address, uint8_t out[4]) {
  if (!haveContext(ext)) return E_POINTER;
  if (!out) {
    LIB_LOG(kLogErr, "Parameter is NULL\r\n");
    return E_INVALIDARG;
  }
  // The address goes little-endian with bit 7 of its third byte set. 0x806000 becomes 00 60 80 00,
  // since 0x80 | 0x80 stays 0x80.
  uint8_t bytes[4] = {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
                      static_cast<uint8_t>((address >> 16) | 0x80),
                      static_cast<uint8_t>(address >> 24)};
  LibStatus s = logged(ext->XuSet(kRegister32Address, sizeof bytes, bytes));
  if (s != S_OK) return s;
  return logged(ext->XuGet(kRegister32Value, 4, out));
}

LibStatus ResetChip(ExtContext* ext) {
  if (!haveContext(ext)) return E_POINTER;
  struct Write {
    uint16_t reg;
    uint8_t value;
  };
  // Watchdog: disarm, count 0x0000FF microseconds, "reset the chip", arm.
  constexpr Write kSequence[] = {{0x2034, 0x00}, {0x2030, 0xFF}, {0x2031, 0x00},
                                 {0x2032, 0x00}, {0x2033, 0x02}, {0x2034, 0x01}};
  // The writes go strictly in table order. A failing write ends the sequence there and leaves the
  // earlier writes in place.
  for (const Write& w : kSequence) {
    LibStatus s = WriteAsicRegister(ext, w.reg, w.value);
    if (s != S_OK) return s;
  }
  return S_OK;
}

LibStatus WriteMX32Sector(ExtContext* ext, const uint8_t* sectorData, uint32_t address) {
  static const char* const kName = "zcore::WriteMX32Sector";
  LIB_LOG_IN(kName);
  if (!haveContext(ext)) return E_POINTER;
  if (!sectorData) {
    LIB_LOG(kLogErr, "Parameter is NULL\r\n");
    return E_INVALIDARG;
  }
  // Each 64-byte group of the sector: its first half goes to bytes 32-63 of the group in A,
  // its second half to bytes 32-63 of the group in B; bytes 0-31 stay 0xFF in both.
  constexpr uint32_t kGroup = 64;
  constexpr uint32_t kHalf = kGroup / 2;
  std::vector<uint8_t> a(kSectorSize, 0xFF);
  std::vector<uint8_t> b(kSectorSize, 0xFF);
  // For group 0, sector bytes 0-31 land in a[32..63] and bytes 32-63 land in b[32..63].
  for (uint32_t g = 0; g < kSectorSize; g += kGroup) {
    std::memcpy(a.data() + g + kHalf, sectorData + g, kHalf);
    std::memcpy(b.data() + g + kHalf, sectorData + g + kHalf, kHalf);
  }
  // Each step runs only while every earlier one succeeded, and the first failure is the result.
  // The sector is erased before either buffer is sent.
  LibStatus s = setAddress(ext, kEraseSector, address);
  uint32_t length = 0;
  if (s == S_OK) s = queryLength(ext, kBlock, &length);
  if (s == S_OK) s = setAddress(ext, kAddress, address);
  if (s == S_OK) s = logged(ext->XuSet(kBlock, kSectorSize, a.data()));
  // B is sent at an address 32 above A's.
  if (s == S_OK) s = setAddress(ext, kAddress, address + kHalf);
  if (s == S_OK) s = logged(ext->XuSet(kBlock, kSectorSize, b.data()));
  if (s == S_OK) LIB_LOG_OUT(kName);
  return s;
}

LibStatus GetShadingTableAddress(ExtContext* ext, uint32_t* out, uint32_t index) {
  if (!haveContext(ext)) return E_POINTER;
  if (!out) {
    LIB_LOG(kLogErr, "Parameter is NULL\r\n");
    return E_INVALIDARG;
  }
  // These chips get a fixed answer without touching flash. Chip 108 answers kLibYes instead of
  // S_OK.
  switch (ext->chipCode) {
    case 104: *out = 0xB7E0; return S_OK;
    case 105: *out = 0x7830; return S_OK;
    case 110: *out = 0; return S_OK;
    case 108: *out = 0; return kLibYes;
    default: break;
  }
  uint8_t header[2] = {};
  LibStatus s = ReadFlash64(ext, 0, 2, header);
  if (s != S_OK) return s;
  // The family is the high nibble of the second header byte, so 0x25 gives family 2.
  uint8_t family = header[1] >> 4;
  if (header[0] != 0x89 || (family != 1 && family != 2)) {
    *out = 0xFFFFFFFF;
    return E_NOTIMPL;
  }
  uint8_t pointer[2] = {};
  s = ReadFlash64(ext, 4, 2, pointer);
  if (s != S_OK) return s;
  // The table base is big-endian at flash offset 4, so bytes 0x12 0x34 give 0x1234.
  uint32_t base = (uint32_t{pointer[0]} << 8) | pointer[1];
  uint32_t entry;
  switch (ext->chipCode) {
    case 106: entry = index + 16; break;
    case 107:
    case 111:
    case 112: entry = index + 17; break;
    case 109: entry = index + 21; break;
    // Any other chip gets the table base itself.
    default: *out = base; return S_OK;
  }
  uint8_t value[2] = {};
  // For chip 106, index 0 and base 0x1000, entry 16 is read at 0x1020. The two bytes found there
  // are the answer, big-endian.
  s = ReadFlash64(ext, base + 2 * entry, 2, value);
  if (s != S_OK) return s;
  *out = (uint32_t{value[0]} << 8) | value[1];
  return S_OK;
}

int SetImageFlashType(const ExtContext* ext, uint8_t* image, size_t imageSize,
                      uint8_t flashTypeCode) {
  // Without a context, chip code 0 is passed on.
  uint8_t chipCode = ext ? ext->chipCode : 0;
  return ::camlib::SetImageFlashType(image, imageSize, chipCode, flashTypeCode);
}

}  // namespace zcore

}  // namespace camlib
