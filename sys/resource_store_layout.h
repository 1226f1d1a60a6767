// Byte layout of the resource container appended to an executable. All values little-endian.
//
//   [executable image][header][resource data ...][index][trailer]
//
// The trailer ends the file, so a reader finds the container from the end; the header at the
// container's start lets a reader recognise a container whose trailer was cut off.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sys::container {

inline constexpr uint32_t kVersion = 1;

// Header, at the container's first byte.
inline constexpr char kHeaderMagic[8] = {'T', 'W', 'K', 'R', 'S', 'R', 'C', 'H'};
inline constexpr size_t kHeaderMagicOff = 0;      // 8 bytes
inline constexpr size_t kHeaderVersionOff = 8;    // u32
inline constexpr size_t kHeaderReservedOff = 12;  // u32, 0
inline constexpr size_t kHeaderSize = 16;

// Index: one record per resource, directly followed by its type name (when the type is named).
inline constexpr size_t kIndexKindOff = 0;         // u8: 0 integer type, 1 named type
inline constexpr size_t kIndexReservedOff = 1;     // u8, 0
inline constexpr size_t kIndexNameLenOff = 2;      // u16: bytes of the type name
inline constexpr size_t kIndexTypeNumberOff = 4;   // u16: the integer type (0 when named)
inline constexpr size_t kIndexIdOff = 6;           // u16
inline constexpr size_t kIndexLanguageOff = 8;     // u16
inline constexpr size_t kIndexReserved2Off = 10;   // u16, 0
inline constexpr size_t kIndexDataOffsetOff = 12;  // u32, from the container's first byte
inline constexpr size_t kIndexDataSizeOff = 16;    // u32
inline constexpr size_t kIndexRecordSize = 20;     // without the name
inline constexpr uint8_t kKindNumber = 0;
inline constexpr uint8_t kKindNamed = 1;
inline constexpr size_t kMaxTypeNameLength = 255;

// Trailer, the file's last bytes.
inline constexpr char kTrailerMagic[8] = {'T', 'W', 'K', 'R', 'S', 'R', 'C', 'T'};
inline constexpr size_t kTrailerMagicOff = 0;           // 8 bytes
inline constexpr size_t kTrailerVersionOff = 8;         // u32
inline constexpr size_t kTrailerCountOff = 12;          // u32: number of index records
inline constexpr size_t kTrailerIndexOffsetOff = 16;    // u32, from the container's first byte
inline constexpr size_t kTrailerContainerSizeOff = 20;  // u32: header to index end
inline constexpr size_t kTrailerChecksumOff = 24;       // u32: CRC-32 of those bytes
inline constexpr size_t kTrailerReservedOff = 28;       // u32, 0
inline constexpr size_t kTrailerSize = 32;

}  // namespace sys::container
