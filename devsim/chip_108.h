// Chip code 108 as a module: the controller and a second chip with its own parallel flash, which
// holds the module's firmware. The second chip decides the camera's USB identity:
//
// - its main code, when its bootloader is intact and the commit mark "KUN" stands at 0x2000
//   (the identity is the first real descriptor in [0x2000, 0x4000));
// - its bootloader (the placeholder descriptor below 0x2000), when the bootloader is intact but
//   the main code is not committed, and after the host enabled ISP (control 9 = 1) while the
//   main code runs: the main code finishes what it is doing (the controller's own flash stays
//   reachable) and 1 s later the module restarts into its bootloader to take a download;
// - its boot ROM (VID 0x2E7B, PID 0x0B01, bcdDevice 0x0100) otherwise.
//
// The bootloader is intact when byte 0 is the reset jump, its version words (the last four
// bytes of the 8 KB) are written and it carries its descriptor. A download writes the version
// words last, so a cut-off bootloader transfer leaves the ROM.
//
// The download engine takes 64-byte blocks (control 10) into the parallel flash at the engine
// address (registers 0x0C, 0x0D: high and low byte), which starts at 0 with every engine start.
// The command block of control 24 is a sequence of bus cycles (address high, address low, data)
// of a JEDEC parallel flash: the unlock cycles at 0x555/0x2AA with 0x80 and 0x10 erase the chip,
// with 0xA0 they arm programming for the blocks that follow. Programming clears bits only.
// While the bootloader runs it protects itself: register 0x4F reads 0x20, a chip erase spares
// the first 8 KB and blocks aimed there are dropped. Writing 0 to 0x4F lifts the protection
// until the next boot. Register 0x2C0F is stored. The flash dump (controls 22 and 23) reads the
// module's flash; the serial flash of the controller is reached through the other controls.
#pragma once

#include <memory>
#include <string>

#include "devsim/chip_personality.h"

namespace devsim {

// The module's second chip when the camera is a module (`module = 1`), else the common chip.
std::unique_ptr<ChipPersonality> makeChip108(const CameraConfig& config, FlashSide& flash,
                                             std::string* error);

}  // namespace devsim
