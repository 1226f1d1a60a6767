// What makes one controller generation differ from the common chip: its own controls, registers,
// boot decision and reset, in one class per generation (chip_NNN.h), chosen by the generation's
// row of the chip table. The common chip (register file, identification, commands, watchdog,
// pins, flash side) is the controller's (controller.h).
//
// Dispatch: the controller asks the personality first for every control and register request,
// and serves the request itself only when the answer is "not mine" (nullopt, false). A
// personality may also watch a request and still answer "not mine" (106 and 108 follow control
// 9, 108 takes the dump address of control 22, 111 follows the block address), so that the
// common chip goes on serving it. A personality never claims a register or control of the common
// chip's own (identification, commands, pins, the flash side's registers, controls 2 to 5): the
// personality-first order is then the same as asking it last for those.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "devsim/firmware_identity.h"

namespace devsim {

struct CameraConfig;
struct EngineFaults;
class FlashSide;
class SecureEngine;
class StorePort;

// What runs on the chip.
enum class RunMode {
  kBootRom,      // the boot ROM (no valid firmware, or entered through the ISP command)
  kFirmware,     // the firmware from the flash
  kIsp,          // the firmware handed the flash to its ISP engine without leaving the bus
  kExtendedIsp,  // the firmware's extension code runs the ISP engine
};

// How the chip leaves the bus after a command.
enum class Restart {
  kNone,
  kReboot,           // reset: boots the flash firmware when it is valid, else the boot ROM
  kIntoRom,          // restart into the boot ROM's ISP mode
  kIntoExtendedIsp,  // restart into the extended ISP mode
};

// The USB identity a boot brings up, when the personality decides it.
struct BootChoice {
  std::optional<FirmwareIdentity> firmware;  // nullopt: the boot ROM
  std::optional<uint16_t> romPid;  // the boot ROM's PID; nullopt: the camera's (rom_pid, the row's)
};

// A restart the personality has scheduled: at that clock time the chip restarts as given.
struct DueRestart {
  int64_t atUs = 0;
  Restart how = Restart::kNone;
};

// The controller's register file (16-bit addresses, 8-bit values).
using RegisterFile = std::array<uint8_t, 0x10000>;

class ChipPersonality {
 public:
  virtual ~ChipPersonality() = default;

  // ---- Controls of the vendor unit ----
  // The controls the generation adds to the unit (they show in its bmControls).
  virtual bool addsControl(uint8_t) const { return false; }
  // The length a GET_LEN answers now.
  virtual std::optional<uint16_t> controlLength(uint8_t) const { return std::nullopt; }
  virtual std::optional<int32_t> getControl(uint8_t, std::span<uint8_t>) { return std::nullopt; }
  virtual std::optional<int32_t> setControl(uint8_t, std::span<const uint8_t>) {
    return std::nullopt;
  }
  // A block the flash side took on the block control (15) after the personality said "not mine":
  // where it went (nullopt when the flash side could not say) and its bytes.
  virtual void blockWritten(std::optional<uint32_t>, std::span<const uint8_t>) {}

  // ---- Registers ----
  virtual std::optional<uint8_t> readRegister(uint16_t) { return std::nullopt; }
  virtual bool writeRegister(uint16_t, uint8_t) { return false; }

  // ---- Boot and reset ----
  // Power-up or restart `how`: what the chip runs, when the personality decides it; nullopt: the
  // camera's boot check decides from bootContents() (the boot ROM after kIntoRom).
  virtual std::optional<BootChoice> boot(Restart) { return std::nullopt; }
  // What the boot check reads for a firmware (the flash, or another store).
  virtual std::span<const uint8_t> bootContents(std::span<const uint8_t> flash) const {
    return flash;
  }
  // The chip came up in `mode`: the generation's parts are back at power-up, and `registers`
  // (start values already in) may get the generation's own.
  virtual void powerUp(RunMode, RegisterFile&) {}
  // A restart the personality asks for after the last request (taken once).
  virtual Restart takeRestart() { return Restart::kNone; }
  // A restart scheduled for later (the bench lets it happen when due).
  virtual std::optional<DueRestart> restartDue() const { return std::nullopt; }

  // ---- What tests look at ----
  virtual EngineFaults* engineFaults() { return nullptr; }
  virtual std::span<const uint8_t> moduleFlash() const { return {}; }  // a second chip's memory
  virtual SecureEngine* secureEngine() { return nullptr; }
  virtual StorePort* storePort() { return nullptr; }
};

// Builds a generation's personality from the camera's configuration. nullptr with the reason in
// *error when the configuration cannot be built (a store or module file that cannot be used).
using PersonalityMaker = std::unique_ptr<ChipPersonality> (*)(const CameraConfig&, FlashSide&,
                                                              std::string* error);

// The personality of the camera's generation (its chip table row), or the common chip's when the
// row names none. nullptr with the reason in *error as above.
std::unique_ptr<ChipPersonality> makeChipPersonality(const CameraConfig& config, FlashSide& flash,
                                                     std::string* error);

}  // namespace devsim
