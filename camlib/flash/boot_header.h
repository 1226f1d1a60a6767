// The boot header of chip codes 113, 115 and 116: the first bytes of the flash (and of a type 3
// image), with the extension version and up to two entries, each naming a code's version,
// address, update enable and hash. Multi-byte fields are big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace camlib {

namespace boot_header {

inline constexpr size_t kBytes = 100;         // the header's bytes
inline constexpr size_t kExtVersion = 2;      // BE32: the extension code's version
inline constexpr size_t kEntryCount = 6;      // entries in use
inline constexpr size_t kSelected = 7;        // the entry the chip boots, 0xFF for none
inline constexpr size_t kPrevious = 8;        // the entry booted before
inline constexpr size_t kFormatFirst = 9;     // three format bytes from here
inline constexpr size_t kFormatCurrent = 11;  // the format byte
inline constexpr size_t kEntries = 8;         // entry 0 starts here
inline constexpr size_t kEntrySize = 44;      // chip codes 113 and 115
inline constexpr size_t kEntrySize116 = 48;   // chip code 116
inline constexpr size_t kEntryVersion = 4;    // BE32, within an entry
inline constexpr size_t kEntryCode = 8;       // BE32: the code's flash address
inline constexpr size_t kEntryEnable = 12;    // BE32: updates allowed
inline constexpr size_t kEntryHash = 16;      // the code's hash
inline constexpr size_t kHashBytes = 32;
inline constexpr uint8_t kNone = 0xFF;  // no entry selected

// The offset of entry k (chip codes 113 and 115).
constexpr size_t entry(size_t k) {
  return kEntries + kEntrySize * k;
}

}  // namespace boot_header

}  // namespace camlib
