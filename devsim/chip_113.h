// Chip code 113: the secure side (secure_chip.h). It adds the signature control (31), serves the
// hash engine's register 0x6000, sees every block the flash side takes while a hash session is
// open, and, when the camera has a device mode (`secure_mode`, `sign_key` or
// CameraConfig::secure), boots the way that mode does instead of through the bench's boot check.
#pragma once

#include <memory>
#include <string>

#include "devsim/chip_personality.h"

namespace devsim {

std::unique_ptr<ChipPersonality> makeChip113(const CameraConfig& config, FlashSide& flash,
                                             std::string* error);

}  // namespace devsim
