/*
 * Builds the personality through the chip table row's maker. An unknown chip code, or a row
 * without a maker, gets the base ChipPersonality, which answers "not mine" to every request.
 */
#include "devsim/chip_personality.h"

#include "devsim/camera.h"
#include "devsim/chip_table.h"

namespace devsim {

std::unique_ptr<ChipPersonality> makeChipPersonality(const CameraConfig& config, FlashSide& flash,
                                                     std::string* error) {
  const ChipGeneration* generation = findGeneration(config.chipCode);
  if (generation && generation->personality) return generation->personality(config, flash, error);
  return std::make_unique<ChipPersonality>();
}

}  // namespace devsim
