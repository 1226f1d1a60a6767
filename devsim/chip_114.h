// Chip code 114: its firmware stores (store_port.h). Register 0x12 routes the transfer controls
// to the OTP or the EEPROM, the stores' registers are the port's, and the chip boots from the
// store it was strapped for (`store`).
#pragma once

#include <memory>
#include <string>

#include "devsim/chip_personality.h"

namespace devsim {

std::unique_ptr<ChipPersonality> makeChip114(const CameraConfig& config, FlashSide& flash,
                                             std::string* error);

}  // namespace devsim
