// Chip code 110: its extended mode (extended_mode.h) behind register 0x6000, the digest of the
// blocks written while it receives, and the strap (`extended = 1`) that lets the chip boot only
// through a device prefix and brings its boot ROM up in the extended ISP mode. The extended-mode
// bits of 0x20D9 and 0x20DA come up with the mode the chip boots into; the 0x20DA command itself
// is the controller's (the row's trait `extendedIspOn20DA`), as it changes the run mode.
#pragma once

#include <memory>
#include <string>

#include "devsim/chip_personality.h"

namespace devsim {

std::unique_ptr<ChipPersonality> makeChip110(const CameraConfig& config, FlashSide& flash,
                                             std::string* error);

}  // namespace devsim
