// Device parts that only some generations have, attached to their controller: the download
// engine of chip codes 106 and 108, the second chip of a 108 module with its parallel flash, and
// the 64 KB read window of chip code 111. The controller asks its extension first for every
// control and register, and the camera asks it which identity a restart brings up.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devsim/firmware_identity.h"
#include "devsim/flash_side.h"

namespace devsim {

enum class Restart;

// Faults of a download engine. Blocks are counted from 1 after each engine start.
struct EngineFaults {
  uint32_t refuseBlock = 0;    // that block is answered with kEngineRefused and not taken
  bool refuseAlways = false;   // ... and every block after it too
  uint32_t corruptBlock = 0;   // that block arrives with one bit flipped (taken as it arrived)
  bool corruptAlways = false;  // ... after every engine start, not only after the next one
};

// What a generation's extension is made from (bench keys engine_block, module, module_*).
struct ExtensionConfig {
  uint32_t engineBlockSize = 0;  // 0: the generation's (4096 on 106, 64 on a 108 module)
  bool module = false;           // chip code 108: the camera is a module with a second chip
  uint32_t moduleFlashSize = 0x40000;
  std::string moduleFile;              // the module's parallel flash lives in this file
  std::vector<uint8_t> moduleContent;  // in-memory start content of the module's flash
  EngineFaults engineFaults;
};

// A restart the extension has scheduled: at that clock time the chip restarts as given.
struct DueRestart {
  int64_t atUs = 0;
  Restart how;
};

// The USB identity a boot brings up, when the extension decides it.
struct BootChoice {
  std::optional<FirmwareIdentity> firmware;  // nullopt: a boot ROM with the PID below
  uint16_t romPid = 0;
};

class ChipExtension {
 public:
  virtual ~ChipExtension() = default;

  // Controls the extension adds to the vendor unit.
  virtual bool ownsControl(uint8_t) const { return false; }
  virtual uint16_t controlLength(uint8_t) const { return 0; }
  // nullopt: the request is not the extension's; the controller serves it as usual.
  virtual std::optional<int32_t> getControl(uint8_t, std::span<uint8_t>) { return std::nullopt; }
  virtual std::optional<int32_t> setControl(uint8_t, std::span<const uint8_t>) {
    return std::nullopt;
  }
  virtual std::optional<uint8_t> readRegister(uint16_t) { return std::nullopt; }
  virtual bool writeRegister(uint16_t, uint8_t) { return false; }

  // Power-up or restart. The extension that owns the USB identity answers it.
  virtual std::optional<BootChoice> boot(Restart how) = 0;
  // A restart the extension asks for after the last request (taken once).
  virtual Restart takeRestart() = 0;
  // A restart the extension has scheduled for later (the bench lets it happen when due).
  virtual std::optional<DueRestart> restartDue() const { return std::nullopt; }

  virtual EngineFaults* engineFaults() { return nullptr; }
  // The memory of a second chip, when there is one (tests look at it).
  virtual std::span<const uint8_t> moduleFlash() const { return {}; }
};

// The extension of a generation, or nullptr for the generations without one. On a bad
// configuration returns nullptr and says why in *error.
std::unique_ptr<ChipExtension> makeChipExtension(int chipCode, const ExtensionConfig& config,
                                                 FlashSide& flash, std::string* error);

}  // namespace devsim
