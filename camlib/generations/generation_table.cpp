// Which generation's phases an update of a chip code runs. The phases follow the chip code, not
// the core: one core serves chips of different generations (Core_058 serves chip code 107 and
// every unclaimed chip, the class of Core_062C serves chip code 113 variant "v" and chip code 115).
#include "camlib/generations/generation_list.h"

namespace camlib {

namespace {

struct GenerationRow {
  uint8_t chipCode;
  const Generation& (*phases)();
};

constexpr GenerationRow kGenerations[] = {
    {107, Generation107}, {108, Generation108}, {109, Generation109},
    {110, Generation110}, {113, Generation113}, {115, Generation115},
};

}  // namespace

const Generation& GenerationFor(uint8_t chipCode) {
  for (const GenerationRow& row : kGenerations) {
    if (row.chipCode == chipCode) return row.phases();
  }
  static const Generation kPlain;
  return kPlain;
}

}  // namespace camlib
