// Chip code 106: its firmware and its boot ROM take an image only through the download engine.
// The engine writes the received image into the serial flash sector by sector through the
// firmware's own flash routines (the flash side's controls, with the command set the host
// loaded), but holds the first sector back: the flash loses its old header with the first block
// and gets the new one only when the host closes the download with control 12. A transfer that
// is cut off, refused or not closed leaves a flash the chip does not boot, so it comes up in its
// boot ROM and takes the image again.
#pragma once

#include <memory>
#include <string>

#include "devsim/chip_personality.h"

namespace devsim {

std::unique_ptr<ChipPersonality> makeChip106(const CameraConfig& config, FlashSide& flash,
                                             std::string* error);

}  // namespace devsim
