/*
 * Picks the extension for a chip code: 106 gets its download engine, 108 a module chip only when
 * configured as a module, and 111 its read window. Every other code gets none.
 */
#include "devsim/chip_extension.h"

#include "devsim/engine_106.h"
#include "devsim/flash_bank.h"
#include "devsim/module_chip.h"

namespace devsim {

std::unique_ptr<ChipExtension> makeChipExtension(int chipCode, const ExtensionConfig& config,
                                                 FlashSide& flash, std::string* error) {
  switch (chipCode) {
    case 106: return makeEngine106(config, flash);
    case 108: return config.module ? makeModuleChip(config, error) : nullptr;
    case 111: return makeFlashBank111(flash);
    default: return nullptr;
  }
}

}  // namespace devsim
