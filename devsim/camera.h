// A simulated camera: a UVC function whose vendor extension unit reaches the controller chip, the
// USB identity it enumerates with (boot ROM or the firmware in its flash), the faults it is told to
// show, and the log of every transfer it received.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "devsim/controller.h"
#include "devsim/descriptors.h"
#include "devsim/download_engine.h"
#include "devsim/firmware_identity.h"
#include "devsim/flash_side.h"
#include "devsim/uvc.h"

namespace devsim {

// A transfer that fails with a chosen status: only transfer number `transfer` (counted from 1
// over the camera's life), or with `always` that one and every later one.
struct FailRule {
  uint64_t transfer = 0;
  int32_t status = 0;
  bool always = false;
};

// Transient failures at seeded pseudo-random positions: each transfer fails with chance
// per10000 / 10000, with one of the statuses a busy or disturbed bus gives (not ready, an I/O
// error, a timeout). Whether transfer n fails depends only on the seed and n.
struct RandomFail {
  uint32_t per10000 = 0;
  uint64_t seed = 0;
};

struct Faults {
  std::vector<FailRule> failures;
  RandomFail randomFail;
  uint64_t unplugAt = 0;       // transfer number at which the camera leaves the bus for good
  uint32_t notReadyFirst = 0;  // the first n transfers after each enumeration answer not-ready
  int64_t latencyUs = 0;       // time every transfer takes
  bool spiBusy = false;        // the SPI master and the SPI command port never finish
  bool noReturn = false;       // after a reset or mode change the camera does not come back
};

struct TransferRecord {
  uint64_t number = 0;  // 1-based over the camera's life
  uint64_t deviceId = 0;
  uint8_t unitId = 0;
  uint8_t selector = 0;
  UvcQuery query = UvcQuery::kGetCur;
  uint16_t length = 0;        // length of the request's data stage
  std::vector<uint8_t> data;  // its first bytes (up to 64): sent by SET_CUR, answered otherwise
  int32_t status = 0;
  int64_t timeUs = 0;
};

// A controller register access decoded from the log (control 2 then control 3).
struct RegisterAccess {
  uint16_t address = 0;
  uint8_t value = 0;
  bool write = false;
  int32_t status = 0;
};

struct UsbIdentity {
  uint16_t vid = 0;
  uint16_t pid = 0;
  uint16_t bcdDevice = 0;
  std::string manufacturer;
  std::string product;
  std::string serial;
};

struct CameraConfig {
  int chipCode = 0;
  char variant = 0;          // 0: the generation's first identity
  std::string hub = "usb1";  // bus path of the hub: "usb1" (root hub of bus 1), "1-2", "1-2.4"
  int port = 0;              // 0: the lowest free port of the hub
  int xuGuid = 1;            // 1 or 2: which of the two vendor unit GUIDs the unit carries
  uint8_t xuUnitId = 4;
  uint8_t interfaceNumber = 0;  // of the VideoControl interface
  bool writeProtect = false;
  std::optional<char> wpMark;      // default: the generation's
  std::optional<uint16_t> romPid;  // default: the generation's
  uint32_t reenumerationMs = 800;  // time off the bus when the chip restarts
  std::vector<std::pair<uint16_t, uint8_t>> registers;
  Faults faults;
  FlashConfig flash;
  // Chip code 113: the device mode and signing key. With it the chip boots the way that mode
  // does (secureBoot113) instead of the bench's boot check.
  std::optional<SecureConfig> secure;
  ExtensionConfig extension;  // download engine, module, read window (chip codes 106, 108, 111)
  bool extendedStrap = false;  // 110: the boot ROM comes up in the extended ISP mode
  StoreConfig stores;          // 114: the firmware store and its OTP and EEPROM
};

using BootCheck = std::function<std::optional<FirmwareIdentity>(int, std::span<const uint8_t>)>;

class Camera {
 public:
  enum class BusAction { kNone, kDisappear, kRestart };

  // `config` must name a chip code and variant of the chip table (the bench checks);
  // `personality` is its generation's (makeChipPersonality).
  Camera(CameraConfig config, std::unique_ptr<FlashSide> flash, BootCheck bootCheck,
         std::unique_ptr<ChipPersonality> personality);

  // Power-up (Restart::kNone), or coming back after the given restart.
  void powerUp(Restart how);

  int32_t request(uint64_t deviceId, uint8_t unitId, uint8_t selector, UvcQuery query,
                  std::span<uint8_t> data);
  // What the last request did to the camera's presence on the bus (taken once).
  BusAction takeBusAction() { return std::exchange(busAction_, BusAction::kNone); }
  Restart pendingRestart() const { return pendingRestart_; }

  const CameraConfig& config() const { return config_; }
  const UsbIdentity& identity() const { return identity_; }
  UnitIds units() const { return units_; }
  // Device descriptor followed by the configuration descriptor.
  std::vector<uint8_t> descriptors() const;

  Controller& controller() { return controller_; }
  Faults& faults() { return config_.faults; }
  void flipFlashBits(uint32_t offset, uint32_t length, uint32_t seed);

  // Every transfer since the camera was made or the log was cleared; with a bound set, at
  // least the last `kept` of them (a long-lived simulation, a large image, stays flat).
  const std::vector<TransferRecord>& log() const { return log_; }
  void clearLog() { log_.clear(); }
  void boundLog(size_t kept) { keptTransfers_ = kept; }
  std::vector<RegisterAccess> registerAccesses() const;
  uint64_t transferCount() const { return transfers_; }

 private:
  struct SimpleControl {
    uint8_t unitId;
    uint8_t selector;
    std::vector<uint8_t> value;
  };
  int32_t dispatch(uint8_t unitId, uint8_t selector, UvcQuery query, std::span<uint8_t> data);
  SimpleControl* findSimple(uint8_t unitId, uint8_t selector);
  const FailRule* failureFor(uint64_t number) const;
  void passLatency(int64_t us);

  CameraConfig config_;
  Controller controller_;
  BootCheck bootCheck_;
  UnitIds units_;
  UsbIdentity identity_;
  std::vector<SimpleControl> simpleControls_;
  BusAction busAction_ = BusAction::kNone;
  Restart pendingRestart_ = Restart::kNone;
  uint64_t transfers_ = 0;
  uint64_t instanceTransfers_ = 0;
  int64_t answeredUs_ = -1;  // clock time at the end of the last transfer (-1: none yet)
  std::vector<TransferRecord> log_;
  size_t keptTransfers_ = 0;  // 0: every transfer
};

}  // namespace devsim
