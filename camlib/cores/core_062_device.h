// The device reads that Core_062 and its twins (Core_062C, Core_065) share, written once with the
// two forms they take: the first flash sector, the code offset, the custom sector and its data.
// Core_062 finds its code offset only behind a boot header (95 28) and its custom sector through
// the pointer at code | 0x128 (absolute or relative by the boot header's format byte); the twins
// always ask the boot header and use the pointer at code | 0x138, telling an empty custom sector
// from a dirty one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "camlib/cores/core_base.h"
#include "camlib/common/lib_status.h"

namespace camlib {

namespace core062 {

struct DeviceForm {
  bool headerMarkNeeded;   // the code offset is 0 unless block 0 starts with 95 28
  uint32_t customPointer;  // where the custom sector pointer lies: code | this
  bool customSectorCheck;  // read the sector and tell an empty one from a dirty one
};

inline constexpr DeviceForm kCore062{true, 0x128, false};
inline constexpr DeviceForm kTwins{false, 0x138, true};

// The first 4096 bytes of the flash in blocks of the block control; a failing block is logged
// and the reading goes on; the answer is the status of the last block.
LibStatus ReadDeviceFirstSectorData(MyCoreExtBase& core, uint8_t* out);
LibStatus GetDeviceCodeOffset(MyCoreExtBase& core, const DeviceForm& form, uint32_t* offset);
// The custom sector ("QUIL"); address 0 and E_NOTIMPL when there is none (the twins report the
// address of an empty sector, still with E_NOTIMPL).
LibStatus GetDeviceCustomSector(MyCoreExtBase& core, const DeviceForm& form, uint32_t* address);
// The 4096 bytes of the custom sector into out (at out + address when placeAtAddress; outSize
// must hold them there).
LibStatus GetDeviceCustomData(MyCoreExtBase& core, const DeviceForm& form, uint8_t flashTypeCode,
                              uint8_t* out, size_t outSize, uint32_t* address, bool placeAtAddress);
// `count` flash bytes at `address` (read as whole blocks).
LibStatus ReadFlashBytes(MyCoreExtBase& core, uint32_t address, uint32_t count, uint8_t* out);

}  // namespace core062

}  // namespace camlib
