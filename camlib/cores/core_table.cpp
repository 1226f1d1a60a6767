/*
 * Keeps the core rows in selection order and finds a row by chip code and variant, or by name.
 */
#include "camlib/cores/core_table.h"

#include <cstring>

#include "camlib/cores/core_032.h"
#include "camlib/cores/core_032f.h"
#include "camlib/cores/core_033.h"
#include "camlib/cores/core_039.h"
#include "camlib/cores/core_056.h"
#include "camlib/cores/core_057.h"
#include "camlib/cores/core_058.h"
#include "camlib/cores/core_061.h"
#include "camlib/cores/core_062.h"
#include "camlib/cores/core_062c.h"
#include "camlib/cores/core_063.h"

namespace camlib {

namespace {

// Order decides ties: chip code 110 with variant 'v' is served by Core_056, which comes before
// Core_062C. Only Core_058 is marked to serve unclaimed chips.
constexpr CoreEntry kCores[] = {
    {"Core_058", {.chipCode = 107, .servesUnclaimed = true}, MakeCore<Core_058>},
    {"Core_056", {.chipCode = 110}, MakeCore<Core_056>},
    {"Core_057", {.chipCode = 111}, MakeCore<Core_057>},
    {"Core_061", {.chipCode = 112}, MakeCore<Core_061>},
    {"Core_063", {.chipCode = 114}, MakeCore<Core_063>},
    {"Core_062", {.variants = "tu"}, MakeCore<Core_062>},
    {"Core_062C", {.variants = "v"}, MakeCore<Core_062C>},
    {"Core_032", {.chipCode = 105}, MakeCore<Core_032>},
    {"Core_039", {.chipCode = 106}, MakeCore<Core_039>},
    {"Core_032F", {.chipCode = 108}, MakeCore<Core_032F>},
    {"Core_033", {.chipCode = 109}, MakeCore<Core_033>},
    {"Core_065", {.chipCode = 115}, MakeCore<Core_065>},
};

}  // namespace

std::span<const CoreEntry> CoreTable() {
  return kCores;
}

// Returns the first row whose selection holds. With no match, it returns the last row marked
// servesUnclaimed, or row 0 when none is. Chip code 0 with variant 'u' fails every code row and
// matches Core_062.
const CoreEntry& SelectCore(uint8_t chipCode, uint8_t chipVariant) {
  const CoreEntry* unclaimed = &kCores[0];
  for (const CoreEntry& e : kCores) {
    if (e.selects.holds(chipCode, chipVariant)) return e;
    if (e.selects.servesUnclaimed) unclaimed = &e;
  }
  return *unclaimed;
}

// A null name matches no row, and the comparison is case-sensitive.
const CoreEntry* FindCore(const char* name) {
  for (const CoreEntry& e : kCores) {
    if (name && std::strcmp(e.name, name) == 0) return &e;
  }
  return nullptr;
}

}  // namespace camlib
