// Chip code 111 reads its serial flash through a 64 KB window: a block read of control 15 reads
// at the bank in register 0x2C09 (bits 16 and up) and the low 16 bits of the address set with
// control 14. Erase and program take the full address, so the classic download lands anywhere;
// only reads beyond 64 KB need the bank.
#pragma once

#include <memory>
#include <string>

#include "devsim/chip_personality.h"

namespace devsim {

std::unique_ptr<ChipPersonality> makeChip111(const CameraConfig& config, FlashSide& flash,
                                             std::string* error);

}  // namespace devsim
