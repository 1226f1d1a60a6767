// The firmware image layout: which chip generation an image is built for, its format type, its
// code offset, custom sector, prefix attributes and USB strings. Every routine only reads the
// image; the forms taking a pointer and a length treat the image as its own allocation (reads
// beyond it see 0xFF), the forms taking ImageBytes read a larger padded buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "camlib/common/lib_status.h"
#include "camlib/flash/boot_header.h"
#include "camlib/flash/image_bytes.h"

namespace camlib {

// Chip codes an image can be classified as (the controller generations 100 to 116, and two
// codes for images that no generation claims).
inline constexpr uint8_t kImageChipUnknownOld = 99;
inline constexpr uint8_t kImageChipUnrecognised = 117;

// Named places of the image formats.
namespace image_layout {
inline constexpr int64_t kHeaderPointer = 4;               // BE16 H in images starting 0x89
inline constexpr int64_t kDescriptorTableEntry = 0x16;     // H + 0x16 gives T (most generations)
inline constexpr int64_t kDescriptorTableEntry105 = 0x1A;  // H + 0x1A gives T (105, 106)
inline constexpr int64_t kBootHeaderEntries = boot_header::kEntries;
inline constexpr int64_t kBootHeaderSelected = boot_header::kSelected;
inline constexpr int64_t kBootEntryCodeOffset = boot_header::kEntryCode;
inline constexpr int64_t kBootEntrySize = boot_header::kEntrySize;
inline constexpr int64_t kBootEntrySize116 = boot_header::kEntrySize116;
inline constexpr int64_t kPrefixAttribute = 0x124;
inline constexpr uint16_t kPlaceholderVid = 0x2E7B;
inline constexpr uint16_t kPlaceholderPid = 0x0C42;
inline constexpr uint16_t kPlaceholderMinBcd = 0xBEEF;
}  // namespace image_layout

// The USB 2 device descriptor pattern 12 01 xx 02 EF 02 01 40 (xx 00 or 01) at off.
bool IsDeviceDescriptorAt(const ImageBytes& img, int64_t off);
// The first offset in [from, to) where IsDeviceDescriptorAt holds, or `to`. It looks only at the
// offsets that hold the pattern's first byte, so that scans of whole images stay fast.
int64_t NextDeviceDescriptor(const ImageBytes& img, int64_t from, int64_t to);
// The same with the placeholder identity (VID 0x2E7B, PID 0x0C42, bcdDevice >= 0xBEEF).
bool IsPlaceholderDescriptorAt(const ImageBytes& img, int64_t off);
// The checksum mark: XOR of bytes 0 to last, XORed with 0x78, equals byte 63.
bool HasChecksumMark(const ImageBytes& img, int64_t last);

uint8_t GetImageChipCode(const ImageBytes& img);
uint8_t GetImageChipCode(const uint8_t* image, uint32_t length);

// chipCode 117 detects the chip code first.
[[nodiscard]] LibStatus GetFWType(const ImageBytes& img, uint8_t* type, uint8_t chipCode);
[[nodiscard]] LibStatus GetFWType(const uint8_t* image, uint8_t* type, uint32_t length,
                                  uint8_t chipCode);

[[nodiscard]] LibStatus GetFWCodeOffset(const ImageBytes& img, uint32_t* offset);
[[nodiscard]] LibStatus GetFWCodeOffset(const uint8_t* image, uint32_t length, uint32_t* offset);

// *address is in and out: some images keep the incoming value (masked to 20 bits).
[[nodiscard]] LibStatus GetFWCustomSector(const ImageBytes& img, uint32_t* address);
[[nodiscard]] LibStatus GetFWCustomSector(const uint8_t* image, uint32_t length, uint32_t* address);

[[nodiscard]] LibStatus GetFWPrefixAttrAddr(const ImageBytes& img, uint32_t* address);
[[nodiscard]] LibStatus GetFWPrefixAttrAddr(const uint8_t* image, uint32_t length,
                                            uint32_t* address);

// kind 1 manufacturer, 2 product, 3 serial number.
[[nodiscard]] LibStatus GetStringIndexFromBin(const ImageBytes& img, uint32_t kind, uint8_t* index);
[[nodiscard]] LibStatus GetStringIndexFromBin(const uint8_t* image, uint32_t length, uint32_t kind,
                                              uint8_t* index);

// The USB string of a kind as narrow (UTF-8) text. Clears the first textSize bytes of text and
// never writes beyond them: at most 32 characters and a terminating NUL, cut to textSize.
[[nodiscard]] LibStatus GetStringFromBin(const ImageBytes& img, uint32_t kind, char* text,
                                         size_t textSize);
[[nodiscard]] LibStatus GetStringFromBin(const uint8_t* image, uint32_t length, uint32_t kind,
                                         char* text, size_t textSize);

}  // namespace camlib
