// Where each controller generation keeps the parts of its firmware that its boot code and its
// USB stack read: header marks, header tables, device descriptors, custom sector, strings, boot
// header. Offsets are bytes from the start of the flash (or of a firmware image, which is laid
// down from flash offset 0). Multi-byte values are big-endian except inside USB descriptors.
//
// The boot code of every generation that is programmed through the block path also requires a
// header word in the first two bytes: the download writes that block last and the host's header
// invalidation zeroes it, so a blank word (00 00 or FF FF) means "no firmware".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace devsim::layout {

// ---- USB device descriptor (18 bytes) ---------------------------------------------------------
inline constexpr size_t kDescriptorLength = 18;
// 12 01 xx 02 EF 02 01 40 with xx = 00 or 01 (USB 2.0 / 2.01, class EF/02/01, packet size 64).
inline constexpr std::array<uint8_t, 8> kDescriptorPattern = {0x12, 0x01, 0x00, 0x02,
                                                              0xEF, 0x02, 0x01, 0x40};
inline constexpr size_t kDescriptorUsbMinorByte = 2;  // the xx of the pattern
// The USB 3 form used by chip code 106.
inline constexpr std::array<uint8_t, 8> kUsb3Pattern = {0x12, 0x01, 0x00, 0x03,
                                                        0xEF, 0x02, 0x01, 0x09};
inline constexpr size_t kDescVid = 8;
inline constexpr size_t kDescPid = 10;
inline constexpr size_t kDescBcd = 12;
inline constexpr size_t kDescStringIndex = 14;  // iManufacturer; iProduct, iSerial follow
inline constexpr size_t kDescNumConfigurations = 17;
// A build-time placeholder descriptor that some chip code 102 images carry before the real one.
inline constexpr uint16_t kPlaceholderVid = 0x2E7B;
inline constexpr uint16_t kPlaceholderPid = 0x0C42;
inline constexpr uint16_t kPlaceholderMinBcd = 0xBEEF;
// Descriptor searches (102, 107, 113, 114, 115) look below this offset of the code.
inline constexpr size_t kDescriptorSearchLimit = 0x10000;

// ---- USB strings ------------------------------------------------------------------------------
// A string record at F: byte F is the descriptor type (3), byte F + 1 the length L, and the L - 2
// bytes from F + 2 are UTF-16LE text. Texts hold at most 32 characters.
inline constexpr size_t kStringLengthByte = 1;
inline constexpr size_t kStringText = 2;
inline constexpr uint8_t kStringType = 0x03;
inline constexpr size_t kMaxStringChars = 32;
inline constexpr size_t kStringRecordMax = kStringText + 2 * kMaxStringChars;  // 66

// ---- Common header ----------------------------------------------------------------------------
inline constexpr size_t kHeaderWord = 0;       // two bytes
inline constexpr size_t kFlashConfigByte = 2;  // rewritten by the host for some flash parts
inline constexpr size_t kCodeHeader = 0x100;   // code header of 107/110, pre-signature of 113/115
inline constexpr size_t kHeaderAreaEnd = 0x400;

// ---- Classic header (first byte 0x89): 101, 103, 104, 105, 108, 109, 110, 111, 112 ------------
namespace classic {
inline constexpr uint8_t kMark = 0x89;
inline constexpr size_t kTablePointer = 4;  // BE16: H, the header table
// Entries of the header table (BE16 pointers), as byte offsets from H.
inline constexpr size_t kConfigEntry = 0x00;  // -> config block; bit 0 of its byte 1
inline constexpr size_t kConfigFlagByte = 1;  //    selects the first descriptor copy (108/110/111)
inline constexpr size_t kDescriptorEntry = 0x16;     // -> descriptor record T (most generations)
inline constexpr size_t kDescriptorEntry105 = 0x1A;  // -> descriptor record T (105, 106)
// A descriptor record: two bytes, then the descriptor; a second copy 0x14 bytes further on.
inline constexpr size_t kRecordDescriptor = 2;
inline constexpr size_t kRecordSecondCopy = 0x14;
// The pointer of the string with index I is table entry (I + base - 1), at H + 2 (I + base) - 2.
inline constexpr int kStringBase = 17;     // 103, 108, 110, 111, 112
inline constexpr int kStringBase104 = 16;  // 104
inline constexpr int kStringBase105 = 21;  // 105
// The sub-version (BE16) stands just before the table: H - 2, or H - 4 for 105 and 106.
inline constexpr size_t kSubVersionBack = 2;
inline constexpr size_t kSubVersionBack105 = 4;

// Where the builders put the pieces (the boot code follows the pointers, not these).
inline constexpr uint16_t kTable = 0x0140;
inline constexpr uint16_t kRecord = 0x0200;
inline constexpr uint16_t kConfig = 0x0230;
inline constexpr std::array<uint16_t, 3> kStrings = {0x0280, 0x02D0, 0x0320};

inline constexpr uint8_t kFamily101 = 0x16;  // 101 and 104
inline constexpr uint8_t kFamily103 = 0x17;  // 0x18 too
inline constexpr uint8_t kFamily103b = 0x18;
inline constexpr uint8_t kFamily105 = 0x26;
inline constexpr uint8_t kFamily108 = 0x19;
inline constexpr uint8_t kFamily110 = 0x1B;
inline constexpr uint8_t kFamily111 = 0x1A;
inline constexpr uint8_t kFamily112 = 0x1C;
}  // namespace classic

// ---- Chip code 101: fixed places ---------------------------------------------------------------
namespace g101 {
inline constexpr size_t kMarker = 0x6781;  // 0x12: the descriptor follows at 0x6782
inline constexpr size_t kLead = 0x6780;    // 00 before the marker
inline constexpr size_t kDescriptor = 0x6782;
inline constexpr size_t kStringsBase = 0x77E0;  // string of kind k at base + 80 k
inline constexpr size_t kStringsStride = 80;
inline constexpr size_t kEnd = kStringsBase + 3 * kStringsStride + kStringRecordMax;
}  // namespace g101

// ---- Chip code 102: descriptor-only images ----------------------------------------------------
namespace g102 {
inline constexpr uint8_t kResetJump = 0x02;         // byte 0: the reset vector's long jump
inline constexpr size_t kPlaceholder = 0x0400;      // optional placeholder descriptor
inline constexpr size_t kRealWindowBegin = 0x2000;  // a real descriptor lies in [0x2000, 0x5000)
inline constexpr size_t kRealWindowEnd = 0x5000;
inline constexpr size_t kDescriptor = 0x2000;
inline constexpr size_t kStringTable = 0xFF00;  // "Z<" then three string records
inline constexpr std::array<uint8_t, 2> kStringTableMark = {'Z', '<'};
inline constexpr std::array<size_t, 3> kStrings = {0xFF02, 0xFF44, 0xFF86};
inline constexpr size_t kVid = 0xFFCA;
inline constexpr size_t kPid = 0xFFCC;
inline constexpr size_t kBcd = 0xFFD4;
inline constexpr size_t kStringTableEnd = 0xFFD6;
}  // namespace g102

// ---- Chip code 106 ----------------------------------------------------------------------------
namespace g106 {
inline constexpr size_t kModelMark = 0x0B;
inline constexpr std::array<uint8_t, 4> kModel = {'2', '6', '3', '0'};
inline constexpr size_t kSearchBegin = 0x1000;  // USB 3 descriptor in [0x1000, 0x5000)
inline constexpr size_t kSearchEnd = 0x5000;
inline constexpr size_t kDescriptor = 0x1000;
}  // namespace g106

// ---- Custom sector (107, 113, 115) ------------------------------------------------------------
namespace custom {
inline constexpr std::array<uint8_t, 4> kMark = {'Q', 'U', 'I', 'L'};
inline constexpr size_t kDescriptor = 0x80;
inline constexpr size_t kSubVersion = 0x92;  // BE16
// String table entries at G = 0x42, 0x48, 0x4E: length at G - 1, 20-bit address at G + 1..G + 3.
inline constexpr std::array<size_t, 3> kStringEntries = {0x42, 0x48, 0x4E};
inline constexpr size_t kEntryLength = 1;                                 // G - 1
inline constexpr size_t kEntryAddress = 1;                                // G + 1
inline constexpr std::array<size_t, 3> kStrings = {0x100, 0x150, 0x1A0};  // where builders put them
inline constexpr size_t kEnd = 0x200;
inline constexpr size_t kAfterCode = 0x2000;  // builders put it at code offset + 0x2000
}  // namespace custom

// ---- Chip code 107 and 110: code header and device prefix -------------------------------------
namespace prefix {
inline constexpr std::array<uint8_t, 2> kCy = {'C', 'Y'};
inline constexpr std::array<uint8_t, 2> kDz = {'D', 'Z'};
inline constexpr size_t kSector = 0x7000;  // the device prefix, starts with "CY"
inline constexpr size_t kDescriptor = 0x20;
inline constexpr size_t kSelectedSlot = 0x41;  // 1 or 2; 0x00 and 0xFF count as 1
inline constexpr size_t kSlot1Offset = 0x64;   // BE32 code offset
inline constexpr size_t kSlot1State = 0x6B;
inline constexpr size_t kSlot2Offset = 0xA4;
inline constexpr size_t kSlot2State = 0xAB;
inline constexpr size_t kSlotFieldsEnd = 0xCC;
inline constexpr uint32_t kOtherSlotOffset = 0x8000;  // a slot number other than 1 or 2
inline constexpr uint32_t kSlot1Code = 0x8000;        // where builders put the code
inline constexpr uint32_t kSlot2Code = 0x24800;
inline constexpr size_t kMinCutImage = 0x9001;  // the host cuts prefix images only above 0x9000
// The protected-code mark of an extended flash: "PRO" and the protected-code version.
inline constexpr size_t kProtectedMark = 0x6000;
inline constexpr std::array<uint8_t, 3> kPro = {'P', 'R', 'O'};
}  // namespace prefix

// ---- Chip code 109 ----------------------------------------------------------------------------
namespace g109 {
inline constexpr size_t kItMark = 0x3E;
inline constexpr std::array<uint8_t, 2> kIt = {'I', 'T'};
inline constexpr size_t kPid = 0x40;
inline constexpr size_t kBcd = 0x42;
inline constexpr size_t kVid = 0x4C;
inline constexpr size_t kImageSize = 0x4800;
}  // namespace g109

// ---- Chip code 113 and 115: boot header and code area -----------------------------------------
namespace boot {
inline constexpr std::array<uint8_t, 2> kMark = {0x95, 0x28};
inline constexpr size_t kValue = 2;  // BE32 (extension version for 113)
inline constexpr size_t kEntryCount = 6;
inline constexpr size_t kSelected = 7;  // 0xFF: entry 0
inline constexpr size_t kPrevious = 8;
inline constexpr size_t kFormat = 9;  // 9, 10, 11; byte 11 = 1 marks the current format
inline constexpr size_t kFormatCurrent = 11;
inline constexpr size_t kEntries = 8;
inline constexpr size_t kEntrySize = 44;
inline constexpr size_t kEntryKind = 2;  // 'A' in chip code 115 headers
inline constexpr size_t kEntryVersion = 4;
inline constexpr size_t kEntryCodeOffset = 8;
inline constexpr size_t kEntryEnable = 12;
inline constexpr size_t kEntryHash = 16;  // 32 bytes, the last four overlap the next entry
inline constexpr size_t kHeaderBytes = 100;
inline constexpr uint8_t kKind115 = 'A';
// The checksum form of 115: byte 2 'A', byte 3 FF, bytes 0..57 XOR 0x78 equal byte 63, and the
// boot header one sector further on.
inline constexpr size_t kChecksumEnd = 57;
inline constexpr size_t kChecksumByte = 63;
inline constexpr uint8_t kChecksumSeed = 0x78;
inline constexpr size_t kChecksumHeader = 0x1000;
}  // namespace boot

namespace code {  // offsets from a 113/115 code offset C
inline constexpr std::array<uint8_t, 2> kPreSignature = {0x95, 0x27};
inline constexpr size_t kPreSignatureAt = 0x100;
inline constexpr size_t kFlagComplement = 0x120;    // BE16 ~flag
inline constexpr size_t kFlag = 0x122;              // BE16 flag: 1 is a 115 code area
inline constexpr size_t kPrefixAttr = 0x124;        // BE32; 0 or FFFFFFFF: none
inline constexpr size_t kCustomPointer113 = 0x128;  // 20 bits in the last three bytes
inline constexpr size_t kCodeLength = 0x12C;
inline constexpr size_t kVersion = 0x130;
inline constexpr size_t kCustomPointer115 = 0x134;  // BE32 relative (see builders)
inline constexpr size_t kCustomPointerAbs = 0x138;  // 20 bits in the last three bytes
inline constexpr size_t kSubVersion115 = 0x92;      // BE16 at C | 0x92 (113 and 115)
inline constexpr size_t kTypeThreeCode = 0x3000;    // 113 images with boot header: code here
inline constexpr size_t kExtImageMax = 0x3000;      // 113 extension-only images
// Where the builders put the second entry of a 113 boot header (the first is at kTypeThreeCode).
inline constexpr uint32_t kSecondEntry113 = 0x103000;
// Signed 113 codes: the code length at 0x12C is the image size minus the code offset minus the
// signature, and the 32-byte signature follows the code.
inline constexpr size_t kSignatureBytes = 32;
// 113 images with a boot header: the privacy table locator (image offset, BE32 0x800000 | the
// table's address below 1 MiB, low byte 0); the table runs from there to the image end, at the
// same address in the flash, and starts with its version (LE32).
inline constexpr size_t kPrivacyLocator = 0x3134;
inline constexpr uint32_t kPrivacyFlag = 0x800000;
inline constexpr uint32_t kPrivacyLimit = 0x100000;
inline constexpr uint32_t kPrivacyAlign = 0x100;
inline constexpr uint32_t kPrivacyTableBytes = 0x1000;  // the builders' default table
}  // namespace code

// ---- Chip code 114 ----------------------------------------------------------------------------
namespace g114 {
inline constexpr uint8_t kMark = 0x8A;
inline constexpr uint8_t kSecondMask = 0x8E;
inline constexpr uint8_t kSecondValue = 0x0E;
inline constexpr size_t kSubVersion = 0x50;
inline constexpr size_t kDescriptor = 0x60;
// The OTP takes an image whose 64-byte padding ends at or before word 4074 (16296 bytes); the
// EEPROM is burnt in whole 64-byte pages.
inline constexpr uint32_t kOtpImageMax = 16296 / 64 * 64;
inline constexpr uint32_t kEepromPage = 64;
}  // namespace g114

// ---- Chip code 108 module: the second chip's parallel flash ----------------------------------
// The module image is the second chip's whole flash: its bootloader in the first 8 KB (a chip
// code 102 style code with the reset jump, a placeholder descriptor as its own identity, and its
// version words at the end), then the main code, whose first three bytes are the commit mark.
namespace module {
inline constexpr size_t kBootloaderEnd = 0x2000;
inline constexpr size_t kVersionHigh = 0x1FFC;  // BE16
inline constexpr size_t kVersionLow = 0x1FFE;   // BE16
inline constexpr size_t kMark = 0x2000;
inline constexpr std::array<uint8_t, 3> kCommitMark = {'K', 'U', 'N'};
inline constexpr std::array<uint8_t, 3> kPendingMark = {0xFB, 0xF5, 0xFE};
inline constexpr size_t kMainWindowEnd = 0x4000;  // the main code's descriptor lies below this
// Where the builders put the pieces (the module's boot code searches for them).
inline constexpr size_t kBootloaderDescriptor = 0x0400;
inline constexpr size_t kMainDescriptor = 0x2010;
inline constexpr uint16_t kRomPid = 0x0B01;  // the second chip's boot ROM (VID 0x2E7B, bcd 0x0100)
}  // namespace module

}  // namespace devsim::layout
