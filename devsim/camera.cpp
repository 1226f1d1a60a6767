#include "devsim/camera.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "base/bytes.h"
#include "base/clock.h"
#include "devsim/unit_controls.h"

namespace devsim {
namespace {

constexpr size_t kLoggedBytes = 64;

ControllerConfig controllerConfig(const CameraConfig& c) {
  ControllerConfig cc;
  cc.identity = findIdentity(c.chipCode, c.variant);
  cc.generation = findGeneration(c.chipCode);
  cc.writeProtect = c.writeProtect;
  cc.wpMark = c.wpMark ? *c.wpMark : (cc.generation ? cc.generation->wpMark : 0);
  cc.registers = c.registers;
  return cc;
}

}  // namespace

Camera::Camera(CameraConfig config, std::unique_ptr<FlashSide> flash, BootCheck bootCheck,
               std::unique_ptr<ChipPersonality> personality)
    : config_(std::move(config)),
      controller_(controllerConfig(config_), std::move(flash), std::move(personality)),
      bootCheck_(std::move(bootCheck)),
      units_(assignUnitIds(config_.xuUnitId)) {
  // The other units answer a few ordinary controls. The unrelated extension unit has a control 2
  // of another length, so a search for the vendor unit by control length passes it by.
  simpleControls_ = {
      {units_.inputTerminal, 2, {0x08}},                    // auto-exposure mode
      {units_.inputTerminal, 4, {0x9C, 0x00, 0x00, 0x00}},  // exposure time
      {units_.processingUnit, 2, {0x80, 0x00}},             // brightness
      {units_.processingUnit, 3, {0x20, 0x00}},             // contrast
      {units_.otherUnit, 1, std::vector<uint8_t>(4, 0)},
      {units_.otherUnit, 2, std::vector<uint8_t>(8, 0)},
  };
}

void Camera::powerUp(Restart how) {
  std::optional<FirmwareIdentity> firmware;
  const std::optional<BootChoice> choice = controller_.personality().boot(how);
  if (choice) {
    firmware = choice->firmware;
  } else if (how != Restart::kIntoRom && bootCheck_) {
    firmware = bootCheck_(config_.chipCode, controller_.bootContents());
  }
  RunMode mode = RunMode::kBootRom;
  if (firmware)
    mode = how == Restart::kIntoExtendedIsp ? RunMode::kExtendedIsp : RunMode::kFirmware;
  if (firmware) {
    identity_ = {firmware->vid,          firmware->pid,     firmware->bcdDevice,
                 firmware->manufacturer, firmware->product, firmware->serial};
  } else {
    uint16_t romPid = config_.romPid ? *config_.romPid : controller_.generation().romPid;
    if (choice && choice->romPid) romPid = *choice->romPid;
    identity_ = {kBootRomVid, romPid, kBootRomBcd, {}, {}, {}};
  }
  controller_.powerUp(mode);
  controller_.setSpiBusy(config_.faults.spiBusy);
  instanceTransfers_ = 0;
  pendingRestart_ = Restart::kNone;
  busAction_ = BusAction::kNone;
}

std::vector<uint8_t> Camera::descriptors() const {
  DeviceDescriptorFields f;
  f.vid = identity_.vid;
  f.pid = identity_.pid;
  f.bcdDevice = identity_.bcdDevice;
  f.manufacturerIndex = identity_.manufacturer.empty() ? 0 : 1;
  f.productIndex = identity_.product.empty() ? 0 : 2;
  f.serialIndex = identity_.serial.empty() ? 0 : 3;
  auto device = buildDeviceDescriptor(f);

  ConfigurationLayout layout;
  layout.videoControlInterface = config_.interfaceNumber;
  layout.units = units_;
  layout.vendorGuid = config_.xuGuid == 2 ? kVendorUnitGuid2 : kVendorUnitGuid1;
  for (uint8_t s = 1; s <= 32; ++s) {
    if (controller_.hasControl(s)) layout.vendorControls |= 1u << (s - 1);
  }
  for (const auto& c : simpleControls_) {
    if (c.unitId == units_.otherUnit) layout.otherControls |= 1u << (c.selector - 1);
  }
  std::vector<uint8_t> out(device.begin(), device.end());
  auto config = buildConfigurationDescriptor(layout);
  out.insert(out.end(), config.begin(), config.end());
  return out;
}

void Camera::flipFlashBits(uint32_t offset, uint32_t length, uint32_t seed) {
  controller_.flash().flipBits(offset, length, seed);
}

const FailRule* Camera::failureFor(uint64_t number) const {
  for (const auto& r : config_.faults.failures) {
    if (number == r.transfer || (r.always && number >= r.transfer)) return &r;
  }
  return nullptr;
}

namespace {

std::optional<int32_t> randomFailure(const RandomFail& rule, uint64_t number) {
  if (rule.per10000 == 0) return std::nullopt;
  // splitmix64 of the seed and the transfer number.
  uint64_t z = rule.seed + number * 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  if (z % 10000 >= rule.per10000) return std::nullopt;
  static constexpr int32_t kTransient[] = {kStatusNotReady, kStatusIoError, kStatusTimeout};
  return kTransient[(z / 10000) % std::size(kTransient)];
}

}  // namespace

int32_t Camera::request(uint64_t deviceId, uint8_t unitId, uint8_t selector, UvcQuery query,
                        std::span<uint8_t> data) {
  const uint64_t number = ++transfers_;
  ++instanceTransfers_;
  Faults& faults = config_.faults;
  if (faults.latencyUs > 0) passLatency(faults.latencyUs);

  TransferRecord record;
  record.number = number;
  record.deviceId = deviceId;
  record.unitId = unitId;
  record.selector = selector;
  record.query = query;
  record.length = static_cast<uint16_t>(std::min<size_t>(data.size(), 0xFFFF));
  record.timeUs = base::clock().nowUs();
  if (query == UvcQuery::kSetCur) {
    record.data.assign(data.begin(), data.begin() + std::min(data.size(), kLoggedBytes));
  }

  int32_t status;
  if (faults.unplugAt != 0 && number >= faults.unplugAt) {
    faults.unplugAt = 0;  // it leaves once; a camera plugged in again works
    busAction_ = BusAction::kDisappear;
    status = kStatusGone;
  } else if (const FailRule* rule = failureFor(number)) {
    status = rule->status;
  } else if (auto random = randomFailure(faults.randomFail, number)) {
    status = *random;
  } else if (instanceTransfers_ <= faults.notReadyFirst) {
    status = kStatusNotReady;
  } else {
    status = dispatch(unitId, selector, query, data);
    Restart restart = controller_.takeRestart();
    if (restart != Restart::kNone) {
      pendingRestart_ = restart;
      busAction_ = BusAction::kRestart;
    }
  }

  if (query != UvcQuery::kSetCur && status == kStatusOk) {
    record.data.assign(data.begin(), data.begin() + std::min(data.size(), kLoggedBytes));
  }
  record.status = status;
  // A bounded log drops its older half at twice the bound: at least the last `kept` remain.
  if (keptTransfers_ != 0 && log_.size() >= 2 * keptTransfers_) {
    log_.erase(log_.begin(), log_.end() - static_cast<ptrdiff_t>(keptTransfers_ - 1));
  }
  log_.push_back(std::move(record));
  answeredUs_ = base::clock().nowUs();
  return status;
}

// A transfer's latency is the bus's time from one transfer to the next. On the real clock, when
// the host asks again soon after the last answer, the latency runs from that answer (a deadline on
// the device's schedule), so the host's own work between two transfers lies inside it instead of
// adding to it: a long download keeps its modelled time instead of growing by the host's time for
// each of its thousands of transfers. "Soon" is at most one latency and under the shortest wait
// of the tool (1 ms), so a wait of the tool is never taken for host work. On a virtual clock time
// moves only by waits (this thread's or another's), never by host work: every transfer takes its
// full latency there, as modelled.
void Camera::passLatency(int64_t us) {
  constexpr int64_t kHostTurnaroundUs = 500;
  base::Clock& clock = base::clock();
  const int64_t now = clock.nowUs();
  const int64_t sinceAnswer = now - answeredUs_;
  const bool atOnce = answeredUs_ >= 0 && sinceAnswer >= 0 &&
                      sinceAnswer <= std::min(us, kHostTurnaroundUs) &&
                      dynamic_cast<base::RealClock*>(&clock) != nullptr;
  const int64_t start = atOnce ? answeredUs_ : now;
  clock.passUs(start + us - now);
}

Camera::SimpleControl* Camera::findSimple(uint8_t unitId, uint8_t selector) {
  for (auto& c : simpleControls_) {
    if (c.unitId == unitId && c.selector == selector) return &c;
  }
  return nullptr;
}

int32_t Camera::dispatch(uint8_t unitId, uint8_t selector, UvcQuery query,
                         std::span<uint8_t> data) {
  const bool vendor = unitId == units_.vendorUnit;
  SimpleControl* simple = vendor ? nullptr : findSimple(unitId, selector);
  if (vendor ? !controller_.hasControl(selector) : simple == nullptr) return kStatusUnsupported;

  switch (query) {
    case UvcQuery::kGetLen: {
      if (data.size() != 2) return kStatusBadLength;
      uint16_t length = vendor ? controller_.controlLength(selector)
                               : static_cast<uint16_t>(simple->value.size());
      base::putLe16(data.data(), length);
      return kStatusOk;
    }
    case UvcQuery::kGetCur:
      if (vendor) return controller_.getControl(selector, data);
      std::copy_n(simple->value.begin(), std::min(data.size(), simple->value.size()), data.begin());
      return kStatusOk;
    case UvcQuery::kSetCur:
      if (vendor) return controller_.setControl(selector, data);
      if (data.size() != simple->value.size()) return kStatusBadLength;
      simple->value.assign(data.begin(), data.end());
      return kStatusOk;
  }
  return kStatusUnsupported;
}

std::vector<RegisterAccess> Camera::registerAccesses() const {
  std::vector<RegisterAccess> out;
  bool haveAddress = false;
  uint16_t address = 0;
  for (const auto& r : log_) {
    if (r.unitId != units_.vendorUnit) continue;
    if (r.selector == ctl::kRegisterAddress && r.query == UvcQuery::kSetCur) {
      haveAddress = r.status == kStatusOk && r.data.size() == 2;
      if (haveAddress) address = *base::ByteView(r.data).le16(0);
    } else if (r.selector == ctl::kRegisterValue && r.query != UvcQuery::kGetLen && haveAddress) {
      RegisterAccess a;
      a.address = address;
      a.write = r.query == UvcQuery::kSetCur;
      a.value = r.data.empty() ? 0 : r.data[0];
      a.status = r.status;
      out.push_back(a);
    }
  }
  return out;
}

}  // namespace devsim
