// The family of chip cores, one row per core: the core's name (the name its frame lines carry),
// the chip it serves, and how it is made. Which core serves a camera follows from the chip code
// and chip variant found by chip identification: the rows are tried in order and the first whose
// selection holds serves the chip; a chip no row claims is served by the default row's core.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "camlib/cores/core_base.h"

namespace camlib {

// The chip a core serves: a chip code, or one of a set of chip variants (a row names one of the
// two).
struct CoreSelection {
  uint8_t chipCode = 0;            // 0: selected by variant
  const char* variants = nullptr;  // the variant letters, or null
  bool servesUnclaimed = false;    // also serves every chip no row claims

  constexpr bool holds(uint8_t code, uint8_t variant) const {
    if (chipCode != 0) return code == chipCode;
    for (const char* v = variants; v && *v; ++v)
      if (static_cast<uint8_t>(*v) == variant) return true;
    return false;
  }
};

using CoreFactory = std::unique_ptr<MyCoreExtBase> (*)(DeviceRecord& record, const char* name);

struct CoreEntry {
  const char* name;
  CoreSelection selects;
  CoreFactory make;
};

template <typename Core>
std::unique_ptr<MyCoreExtBase> MakeCore(DeviceRecord& record, const char* name) {
  return std::make_unique<Core>(record, name);
}

// The rows, in selection order.
std::span<const CoreEntry> CoreTable();

// The row of the core that serves a chip.
const CoreEntry& SelectCore(uint8_t chipCode, uint8_t chipVariant);
// The row of a core by name, or null.
const CoreEntry* FindCore(const char* name);

}  // namespace camlib
