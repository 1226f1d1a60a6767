/*
 * The shared device reads are built on the core's ReadFlashBlock, with the block size taken from
 * the block-length query and a size of 0 rejected. Each lookup builds on the previous one: the
 * custom data on the custom sector, and the custom sector on the code offset. A failure at any
 * step is passed up unchanged.
 */
#include "camlib/cores/core_062_device.h"

#include <algorithm>
#include <array>
#include <vector>

#include "camlib/common/debug_message.h"
#include "camlib/cores/core_register_ops.h"
#include "camlib/flash/boot_header.h"
#include "camlib/flash/flash_access.h"
#include "camlib/flash/image_layout.h"

namespace camlib {

namespace core062 {
namespace {

constexpr uint32_t kSector = 4096;
constexpr std::array<uint8_t, 4> kCustomMark = {'Q', 'U', 'I', 'L'};

// Builds a 20-bit big-endian address from bytes 1 to 3, dropping byte 0 and the high nibble of
// byte 1. For example, 5A 12 34 56 gives 0x23456.
uint32_t pointer20(const uint8_t b[4]) {
  return (uint32_t(b[1]) & 0x0F) << 16 | uint32_t(b[2]) << 8 | b[3];
}

[[nodiscard]] LibStatus blockSize(MyCoreExtBase& core, uint32_t* block) {
  LibStatus s = flash_xu::queryLength(core.ext, flash_xu::kBlock, block);
  if (s == S_OK && *block == 0) {
    LIB_LOG(kLogErr, "Invalid block size 0\r\n");
    return E_UNEXPECTED;
  }
  return s;
}

}  // namespace

LibStatus ReadFlashBytes(MyCoreExtBase& core, uint32_t address, uint32_t count, uint8_t* out) {
  uint32_t block = 0;
  LibStatus s = blockSize(core, &block);
  if (s != S_OK) return s;
  // Rounds down to a block start. With block 1024, address 0x1234 and count 8, only the block at
  // 0x1000 is read, and the copy starts 0x234 bytes into it.
  const uint32_t first = address / block * block;
  std::vector<uint8_t> buffer;
  for (uint64_t at = first; at < uint64_t(address) + count; at += block) {
    buffer.resize(buffer.size() + block);
    s = core.ReadFlashBlock(static_cast<uint32_t>(at), block, buffer.data() + (at - first));
    if (s != S_OK) return s;
  }
  std::copy_n(buffer.begin() + (address - first), count, out);
  return S_OK;
}

LibStatus ReadDeviceFirstSectorData(MyCoreExtBase& core, uint8_t* out) {
  uint32_t block = 0;
  LibStatus s = blockSize(core, &block);
  if (s != S_OK) return s;
  // One extra block of room keeps the last read in bounds when the block size does not divide
  // 4096.
  std::vector<uint8_t> buffer(kSector + block, 0);
  for (uint32_t at = 0; at < kSector; at += block) {
    s = core.ReadFlashBlock(at, block, buffer.data() + at);
    if (s != S_OK)
      LIB_LOG(kLogErr, "Read block 0x%X fail [0x%X]\r\n", at, static_cast<unsigned>(s));
  }
  std::copy_n(buffer.begin(), kSector, out);
  return s;
}

LibStatus GetDeviceCodeOffset(MyCoreExtBase& core, const DeviceForm& form, uint32_t* offset) {
  *offset = 0;
  uint32_t block = 0;
  LibStatus s = blockSize(core, &block);
  if (s != S_OK) return s;
  // Holds at least 4096 bytes of 0xFF, because GetFWCodeOffset is given 4096 bytes even when a
  // smaller block was read.
  std::vector<uint8_t> first(std::max(block, kSector), 0xFF);
  s = core.ReadFlashBlock(0, block, first.data());
  if (s != S_OK) return s;
  if (form.headerMarkNeeded && !(first[0] == 0x95 && first[1] == 0x28)) return S_OK;
  s = GetFWCodeOffset(first.data(), kSector, offset);
  if (s != S_OK) LIB_LOG_HRESULT(s);
  return s;
}

LibStatus GetDeviceCustomSector(MyCoreExtBase& core, const DeviceForm& form, uint32_t* address) {
  *address = 0;
  uint32_t code = 0;
  LibStatus s = GetDeviceCodeOffset(core, form, &code);
  if (s != S_OK) return s;
  uint8_t field[4] = {};
  // The field address is code OR customPointer, not a sum. With code 0x10000 and kCore062, it is
  // read at 0x10128.
  s = ReadFlashBytes(core, code | form.customPointer, 4, field);
  if (s != S_OK) return s;
  uint32_t a = pointer20(field);
  if (a == 0) return E_NOTIMPL;
  if (!form.customSectorCheck) {
    uint8_t format[4] = {};
    s = ReadFlashBytes(core, boot_header::kFormatFirst, 4, format);
    if (s != S_OK) return s;
    // A format byte 2 of 1 or 0xFE keeps the pointer absolute; any other value makes it relative
    // to the code offset.
    if (format[2] != 1 && format[2] != 0xFE) a += code;
    uint8_t mark[4] = {};
    s = ReadFlashBytes(core, a, 4, mark);
    if (s != S_OK) return s;
    if (!std::equal(kCustomMark.begin(), kCustomMark.end(), mark)) return E_NOTIMPL;
    *address = a;
    return S_OK;
  }
  std::vector<uint8_t> sector(kSector, 0);
  // The twins read the whole sector that holds the pointed address, with flash type code 0, and
  // look for the mark at that sector's start.
  s = core.Upload_Sector(sector.data(), a / kSector, 0);
  if (s != S_OK) return s;
  if (std::equal(kCustomMark.begin(), kCustomMark.end(), sector.begin())) {
    *address = a;
    return S_OK;
  }
  const auto all = [&](uint8_t v) {
    return std::all_of(sector.begin(), sector.end(), [v](uint8_t b) { return b == v; });
  };
  if (all(0xFF) || all(0x00)) {
    LIB_LOG(kLogDbg, "Custom block is empty\r\n");
    *address = a;
  } else {
    LIB_LOG(kLogDbg, "Custom block is dirty\r\n");
  }
  return E_NOTIMPL;
}

LibStatus GetDeviceCustomData(MyCoreExtBase& core, const DeviceForm& form, uint8_t flashTypeCode,
                              uint8_t* out, size_t outSize, uint32_t* address,
                              bool placeAtAddress) {
  uint32_t p = 0;
  LibStatus s = GetDeviceCustomSector(core, form, &p);
  if (s != S_OK) return s;
  // With placeAtAddress, out is laid out like the flash. For p = 0x20000, outSize must be at least
  // 0x21000.
  const size_t at = placeAtAddress ? p : 0;
  if (out == nullptr || outSize < at + kSector) return E_INVALIDARG;
  // The buffer spans 0 to p + 4096 and the sector is taken from offset p, matching a read that
  // places bytes at their flash offsets.
  std::vector<uint8_t> buffer(static_cast<size_t>(p) + kSector, 0xFF);
  s = core.BasicUpload(buffer.data(), buffer.size(), flashTypeCode, p, p + kSector, nullptr);
  if (s != S_OK) return s;
  std::copy_n(buffer.begin() + p, kSector, out + at);
  if (address) *address = p;
  return S_OK;
}

}  // namespace core062

}  // namespace camlib
