// Image classification: chip code, format type, code offset, custom sector, prefix attributes.
#include <algorithm>
#include <cstring>

#include "camlib/common/debug_message.h"
#include "camlib/common/lib_guard.h"
#include "camlib/flash/image_layout.h"

namespace camlib {

using namespace image_layout;

namespace {

bool isZeroOrFF(uint8_t b) {
  return b == 0x00 || b == 0xFF;
}

// Rule 1: the image carries the 95 27 mark at 0x100 and a flag guarded by its complement.
uint8_t chipOfMarkedImage(const ImageBytes& img) {
  // The flag at 0x122 counts only when 0x120 holds its complement; otherwise, for images longer
  // than 0x4000, the same pair at 0x3122/0x3120 is tried. Flag 1 gives 115 and anything else gives
  // 113; for example, 0x120 = FFFE and 0x122 = 0001 gives 115.
  uint16_t flag = 0;
  uint16_t v = img.be16(0x122);
  if (v == static_cast<uint16_t>(~img.be16(0x120))) {
    flag = v;
  } else if (img.length() > 0x4000 &&
             img.be16(0x3122) == static_cast<uint16_t>(~img.be16(0x3120))) {
    flag = img.be16(0x3122);
  }
  return flag == 1 ? 115 : 113;
}

bool hasCustomMark(const ImageBytes& img, int64_t off) {
  return img.matches(off, "QUIL");
}

// The code offset of the selected entry of a boot header at base.
uint32_t bootEntryCodeOffset(const ImageBytes& img, int64_t base, int64_t entrySize) {
  // An erased selector byte (0xFF) picks entry 0; otherwise the entry sits at base +
  // kBootHeaderEntries + selected * entrySize.
  uint8_t selected = img.u8(base + kBootHeaderSelected);
  if (selected == 0xFF) selected = 0;
  return img.be32(base + kBootHeaderEntries + entrySize * selected + kBootEntryCodeOffset);
}

// Format type of the 115 and 116 images: d for the first form, d + 1 for the second, 3 else.
uint8_t typeFromBootHeader(const ImageBytes& img, uint8_t d) {
  // d == 16 means the header lies at 0x1000. The header is marked by FF FF or 95 28 at its base,
  // and the form byte sits at base + 6.
  int64_t base = d == 16 ? 0x1000 : 0;
  bool marked = img.matches(base, {0xFF, 0xFF}) || img.matches(base, {0x95, 0x28});
  uint8_t form = img.u8(base + 6);
  if (marked && form == 1) return d;
  if (marked && form == 2) return static_cast<uint8_t>(d + 1);
  return 3;
}

}  // namespace

bool IsDeviceDescriptorAt(const ImageBytes& img, int64_t off) {
  // Matches the first eight bytes of a USB device descriptor: length 0x12, type 1, bcdUSB 2.00 or
  // 2.01, class EF/02/01 and a 64-byte packet size.
  return img.matches(off, {0x12, 0x01}) && (img.u8(off + 2) == 0x00 || img.u8(off + 2) == 0x01) &&
         img.matches(off + 3, {0x02, 0xEF, 0x02, 0x01, 0x40});
}

int64_t NextDeviceDescriptor(const ImageBytes& img, int64_t from, int64_t to) {
  // Outside the allocation every byte reads 0xFF, so no pattern starts there.
  const base::ByteView& view = img.view();
  // The scan stops at the end of the allocation, not at the image length. memchr jumps from one
  // 0x12 byte to the next, and the loop's ++i moves past a hit that is not a full descriptor.
  const int64_t end = std::min<int64_t>(to, static_cast<int64_t>(view.size()));
  for (int64_t i = std::max<int64_t>(from, 0); i < end; ++i) {
    const void* hit = std::memchr(view.data() + i, 0x12, static_cast<size_t>(end - i));
    if (!hit) break;
    i = static_cast<const uint8_t*>(hit) - view.data();
    if (IsDeviceDescriptorAt(img, i)) return i;
  }
  return to;
}

bool IsPlaceholderDescriptorAt(const ImageBytes& img, int64_t off) {
  // The VID, PID and bcdDevice fields at +8, +10 and +12 are read little-endian.
  return IsDeviceDescriptorAt(img, off) && img.le16(off + 8) == kPlaceholderVid &&
         img.le16(off + 10) == kPlaceholderPid && img.le16(off + 12) >= kPlaceholderMinBcd;
}

bool HasChecksumMark(const ImageBytes& img, int64_t last) {
  uint8_t x = 0;
  // XORs bytes 0 to last and expects the result XOR 0x78 in byte 63. For example, bytes 0 to 57
  // all zero give a match only when byte 63 is 0x78.
  for (int64_t i = 0; i <= last; ++i) x ^= img.u8(i);
  return static_cast<uint8_t>(x ^ 0x78) == img.u8(63);
}

uint8_t GetImageChipCode(const ImageBytes& img) {
  const uint32_t length = img.length();
  // The checks run in a fixed order and the first hit wins, so an image starting 89 1B returns 110
  // before the later 0x89 branch is reached.
  if (img.matches(0x100, {0x95, 0x27})) return chipOfMarkedImage(img);
  if (img.matches(0, {0x95, 0x28}) && isZeroOrFF(img.u8(0x100)) && isZeroOrFF(img.u8(0x101))) {
    if (img.u8(0x0A) == '>') return 116;
    if (img.u8(0x0A) == 'A') return 115;
    return kImageChipUnrecognised;
  }
  // A second-form image has byte 3 erased and the boot mark at 0x1000; byte 2 ('A' or '>') then
  // picks 115 or 116, each of which must pass its checksum mark.
  bool bootMarkAt1000 = img.u8(3) == 0xFF && img.matches(0x1000, {0x95, 0x28});
  if (img.u8(2) == 'A' && bootMarkAt1000) {
    return HasChecksumMark(img, 57) ? 115 : kImageChipUnrecognised;
  }
  if (img.u8(2) == '>' && bootMarkAt1000) {
    return HasChecksumMark(img, 61) ? 116 : kImageChipUnrecognised;
  }
  const uint8_t b0 = img.u8(0);
  const uint8_t b1 = img.u8(1);
  if (b0 == 0x8A && (b1 & 0x8E) == 0x0E) return 114;
  if (b0 == 0x89 && (b1 == 0x19 || b1 == 0x1A || b1 == 0x1B)) {
    // 109 needs "IT" at 0x3E and an image of exactly 0x4800 bytes; otherwise the second byte picks
    // the code.
    if (img.matches(0x3E, "IT") && length == 0x4800) return 109;
    return b1 == 0x1B ? 110 : b1 == 0x1A ? 111 : 108;
  }
  if (img.matches(0x100, "CY") || (img.matches(0x100, {0, 0}) && img.matches(0x7100, "CY")) ||
      img.matches(0x100, "DZ")) {
    return 107;
  }
  if (img.matches(0x0B, "2630") || img.matches(6, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF})) return 106;
  if (b0 == 0x89) {
    if (b1 == 0x1C) return 112;
    if (b1 == 0x17 || b1 == 0x18) return 103;
    if (b1 == 0x16) return img.u8(0x6781) == 0x12 ? 101 : 104;
    if (b1 == 0x26) return 105;
  }
  // These length guards compare against the image length, not the allocation.
  if (length > 0x8000 && img.u8(0x8000) == 0x12) return kImageChipUnknownOld;
  if (length > 0xB701 && img.u8(0xB701) == 0x12) return 100;
  if (length > 0x6781 && img.matches(0x6780, {0x00, 0x12, 0x12, 0x01, 0x00, 0x02, 0xEF})) {
    return 101;
  }
  // In the first 0x2000 bytes, only a placeholder descriptor with bcdUSB 2.00 counts. Between
  // 0x2000 and 0x5000, any descriptor with bcdUSB 2.00 counts.
  for (int64_t i = NextDeviceDescriptor(img, 0, 0x2000); i < 0x2000;
       i = NextDeviceDescriptor(img, i + 1, 0x2000)) {
    if (img.u8(i + 2) == 0x00 && IsPlaceholderDescriptorAt(img, i)) return 102;
  }
  for (int64_t i = NextDeviceDescriptor(img, 0x2000, 0x5000); i < 0x5000;
       i = NextDeviceDescriptor(img, i + 1, 0x5000)) {
    if (img.u8(i + 2) == 0x00) return 102;
  }
  return kImageChipUnrecognised;
}

uint8_t GetImageChipCode(const uint8_t* image, uint32_t length) {
  return GetImageChipCode(ImageBytes(image, length, length));
}

LibStatus GetFWType(const ImageBytes& img, uint8_t* type, uint8_t chipCode) {
  LIB_LOG_IN("MyCoreExtBase::GetFWType");
  LIB_GUARD_PARAM(!img.view().data() || !type);
  // When the caller passes the unrecognised code, the image is classified first.
  if (chipCode == kImageChipUnrecognised) chipCode = GetImageChipCode(img);
  LibStatus hr = S_OK;
  switch (chipCode) {
    case 107:
      if (img.matches(0x7000, "CY")) {
        *type = img.u8(0x7041) != 0 ? 'V' : 'T';
      } else if (img.matches(0x100, "DZ")) {
        *type = 'U';
      } else if (img.matches(0x100, "CY")) {
        *type = 'S';
      } else {
        *type = 'W';
        // *type is still written as 'W' alongside the error.
        hr = E_INVALIDARG;
      }
      break;
    case 113:
      // For a header at 0, images longer than 0x3000 give 3; shorter ones give 2 when byte 7 is
      // erased and 3 otherwise.
      if (img.matches(0, {0x95, 0x28})) {
        *type = img.length() > 0x3000 ? 3 : img.u8(7) == 0xFF ? 2 : 3;
      } else if (img.matches(0x100, {0x95, 0x27})) {
        *type = 0;
      } else {
        *type = 4;
        hr = E_INVALIDARG;
      }
      break;
    case 115: {
      uint8_t d = 0;
      // d becomes 16 (header at 0x1000) only when the checksum over bytes 0 to 57 holds, byte 0 is
      // not 0x95 and byte 1 is not 0x28.
      if (HasChecksumMark(img, 57) && img.u8(0) != 0x95 && img.u8(1) != 0x28) d = 16;
      *type = typeFromBootHeader(img, d);
      break;
    }
    case 116: *type = typeFromBootHeader(img, HasChecksumMark(img, 61) ? 16 : 0); break;
    default: hr = E_NOTIMPL; break;
  }
  LIB_LOG_OUT("MyCoreExtBase::GetFWType");
  return hr;
}

LibStatus GetFWType(const uint8_t* image, uint8_t* type, uint32_t length, uint8_t chipCode) {
  return GetFWType(ImageBytes(image, length, length), type, chipCode);
}

LibStatus GetFWCodeOffset(const ImageBytes& img, uint32_t* offset) {
  LIB_LOG_IN("MyCoreExtBase::GetFWCodeOffset");
  LIB_GUARD_PARAM(!img.view().data() || !offset);
  *offset = 0;
  uint8_t chip = GetImageChipCode(img);
  uint8_t type = 0;
  LibStatus hr = GetFWType(img, &type, chip);
  // Errors from GetFWType, including E_NOTIMPL for chips without types, end the call with *offset
  // still 0.
  if (hr < 0) {
    LIB_LOG_HRESULT(hr);
    return hr;
  }
  if (chip == 107 && type == 'V') {
    uint8_t s = img.u8(0x7041);
    // A selector of 0 or 0xFF counts as 1. Selector 1 reads the offset at 0x7064, 2 reads it at
    // 0x70A4, and any other value gives 0x8000.
    if (s == 0 || s == 0xFF) s = 1;
    *offset = s == 1 ? img.be32(0x7064) : s == 2 ? img.be32(0x70A4) : 0x8000;
  } else if (chip == 113 && type == 3) {
    *offset = bootEntryCodeOffset(img, 0, kBootEntrySize);
  } else if (chip == 115 || chip == 116) {
    // Types 16 and 17 give a base of 0x1000; types 0 to 3 give 0. The entry's offset is relative
    // to that base, so the base is added back.
    int64_t base = (type & 0x10) * 256;
    *offset = bootEntryCodeOffset(img, base, chip == 115 ? kBootEntrySize : kBootEntrySize116) +
              static_cast<uint32_t>(base);
  } else if (chip != 107 && chip != 113) {
    // Other types of chips 107 and 113 keep offset 0 with S_OK.
    hr = E_NOTIMPL;
  }
  LIB_LOG_OUT("MyCoreExtBase::GetFWCodeOffset");
  return hr;
}

LibStatus GetFWCodeOffset(const uint8_t* image, uint32_t length, uint32_t* offset) {
  return GetFWCodeOffset(ImageBytes(image, length, length), offset);
}

namespace {

// The custom sector of a chip code 113 image with code offset c.
[[nodiscard]] LibStatus customSector113(const ImageBytes& img, uint32_t c, uint32_t* address) {
  const uint32_t length = img.length();
  // The pointer address is c OR 0x129, not a sum; for example, c = 0x4000 reads the pointer at
  // 0x4129.
  uint32_t p = img.be20(static_cast<int64_t>(c | 0x129));
  if (p > length) {
    // A pointer within 0x3000 beyond the image is taken 0x3000 lower; one that would then lie
    // before the image start points nowhere.
    if (p >= static_cast<uint64_t>(length) + 0x3000 || p < 0x3000) {
      *address = 0;
      return E_NOTIMPL;
    }
    // For example, with length 0x10000 a pointer of 0x11000 becomes 0xE000.
    p -= 0x3000;
  }
  if (hasCustomMark(img, p)) {
    *address = p;
    return S_OK;
  }
  // Retries with the pointer taken as relative to the code offset. If the mark is not found there,
  // the caller's previous *address value, masked to 20 bits, is kept and S_OK is still returned.
  uint64_t q = static_cast<uint64_t>(p) + c;
  if (q + 10 < length) {
    *address = hasCustomMark(img, static_cast<int64_t>(q)) ? static_cast<uint32_t>(q)
                                                           : (*address & 0xFFFFF);
    return S_OK;
  }
  *address = 0;
  return E_NOTIMPL;
}

// The custom sector of a chip code 115 or 116 image with code offset c.
[[nodiscard]] LibStatus customSector115(const ImageBytes& img, uint8_t chip, uint8_t type,
                                        uint32_t c, uint32_t* address) {
  bool second = (type & 0x10) != 0;
  uint32_t v = img.be32(static_cast<int64_t>(c) + 308);
  // Chip 115 adds the code offset, plus 4096 for the second form; chip 116 adds 0x2000, or 0x3000
  // for the second form. The result is masked to 20 bits.
  uint32_t p = chip == 115 ? (v + c + (second ? 4096u : 0u)) & 0xFFFFF
                           : (v + (second ? 0x3000u : 0x2000u)) & 0xFFFFF;
  if (hasCustomMark(img, p)) {
    *address = p;
    return S_OK;
  }
  uint64_t q = static_cast<uint64_t>(p) + c;
  if (q + 10 >= img.length()) {
    *address = 0;
    return E_NOTIMPL;
  }
  *address =
      hasCustomMark(img, static_cast<int64_t>(q)) ? static_cast<uint32_t>(q) : (*address & 0xFFFFF);
  return S_OK;
}

}  // namespace

LibStatus GetFWCustomSector(const ImageBytes& img, uint32_t* address) {
  LIB_LOG_IN("MyCoreExtBase::GetFWCustomSector");
  LIB_GUARD_PARAM(!img.view().data() || !address);
  uint8_t chip = GetImageChipCode(img);
  // Only these four chip codes carry a custom sector; any other gets 0 and E_NOTIMPL.
  if (chip != 107 && chip != 113 && chip != 115 && chip != 116) {
    *address = 0;
    return E_NOTIMPL;
  }
  uint8_t type = 0;
  (void)GetFWType(img, &type, chip);  // an unknown type stays 0, the first form
  uint32_t c = 0;
  LibStatus hr = GetFWCodeOffset(img, &c);
  if (hr < 0) {
    LIB_LOG_HRESULT(hr);
    return hr;
  }
  if (chip == 107) {
    uint32_t p = c | 0x2000;
    // For chip 107 the sector is at c | 0x2000 and must lie within the image length.
    bool found = img.length() >= p && hasCustomMark(img, p);
    *address = found ? p : 0;
    hr = found ? S_OK : E_NOTIMPL;
  } else if (chip == 113) {
    hr = customSector113(img, c, address);
  } else {
    hr = customSector115(img, chip, type, c, address);
  }
  LIB_LOG_OUT("MyCoreExtBase::GetFWCustomSector");
  return hr;
}

LibStatus GetFWCustomSector(const uint8_t* image, uint32_t length, uint32_t* address) {
  return GetFWCustomSector(ImageBytes(image, length, length), address);
}

LibStatus GetFWPrefixAttrAddr(const ImageBytes& img, uint32_t* address) {
  LIB_LOG_IN("MyCoreExtBase::GetFWPrefixAttrAddr");
  LIB_GUARD_PARAM(!img.view().data() || !address);
  *address = 0;
  uint8_t chip = GetImageChipCode(img);
  LibStatus hr = S_OK;
  if (chip == 113 || chip == 115) {
    uint32_t v = img.be32(kPrefixAttribute);
    // A value of 0 or all-FF counts as absent and gives E_NOTIMPL; chips other than 113 and 115
    // get E_NOINTERFACE. Both cases are logged and leave *address 0.
    if (v != 0 && v != 0xFFFFFFFFu) {
      *address = v & 0xFFFFF;
    } else {
      hr = E_NOTIMPL;
    }
  } else {
    hr = E_NOINTERFACE;
  }
  if (hr != S_OK) {
    LIB_LOG_HRESULT(hr);
    return hr;
  }
  LIB_LOG_OUT("MyCoreExtBase::GetFWPrefixAttrAddr");
  return hr;
}

LibStatus GetFWPrefixAttrAddr(const uint8_t* image, uint32_t length, uint32_t* address) {
  return GetFWPrefixAttrAddr(ImageBytes(image, length, length), address);
}

}  // namespace camlib
