/*
 * Simulates an add-on module that holds a parallel flash and is reached through the download
 * engine. At each boot, ModuleChip owns the flash storage and decides between ROM, bootloader and
 * main code from the USB descriptors it finds in the image. It also answers a few registers, a
 * 64-byte flash dump and the ISP-state control. ParallelFlashTarget only passes the engine's
 * begin, data blocks and command blocks on to ModuleChip. There, command blocks drive a JEDEC
 * unlock sequence that arms programming or erases the chip, and data bytes are ANDed into the
 * flash at an address set through the registers.
 */
#include "devsim/chip_108.h"

#include <algorithm>
#include <array>
#include <vector>

#include "base/bytes.h"
#include "base/clock.h"
#include "devsim/camera.h"
#include "devsim/download_engine.h"
#include "devsim/firmware_layout.h"
#include "devsim/flash_storage.h"
#include "devsim/unit_controls.h"

namespace devsim {
namespace {

namespace L = devsim::layout;

constexpr uint32_t kBlock = 64;
constexpr int64_t kHandoverUs = 1'000'000;
constexpr uint16_t kRegAddressHigh = 0x000C;
constexpr uint16_t kRegAddressLow = 0x000D;
constexpr uint16_t kRegBootloaderState = 0x004F;
constexpr uint16_t kRegModuleDone = 0x2C0F;
constexpr uint8_t kProtected = 0x20;
constexpr uint16_t kDumpLength = 64;

// The JEDEC bus cycles of a parallel flash.
constexpr uint16_t kUnlock1 = 0x555;
constexpr uint16_t kUnlock2 = 0x2AA;

struct Found {
  uint16_t vid, pid, bcd;
};

// A descriptor is a placeholder when its VID and PID are the layout's placeholder pair and its
// bcdDevice is at least the layout's minimum. The bootloader must carry one, and the main code
// must not.
bool isPlaceholder(const Found& d) {
  return d.vid == L::kPlaceholderVid && d.pid == L::kPlaceholderPid &&
         d.bcd >= L::kPlaceholderMinBcd;
}

// The first USB 2 device descriptor in [begin, end) that is (or is not) a placeholder.
std::optional<Found> findDescriptor(std::span<const uint8_t> f, size_t begin, size_t end,
                                    bool placeholder) {
  const auto& p = L::kDescriptorPattern;
  // end is clipped so that a full descriptor fits after the last start examined. An image shorter
  // than one descriptor gives an end of 0 and no match.
  end = std::min(end, f.size() >= L::kDescriptorLength ? f.size() - L::kDescriptorLength : 0);
  const base::ByteView view(f);
  for (size_t i = begin; i < end; ++i) {
    bool match = true;
    for (size_t k = 0; k < p.size() && match; ++k) {
      // Every byte must equal the pattern except the one at kDescriptorUsbMinorByte, which may be
      // 0x00 or 0x01.
      match = k == L::kDescriptorUsbMinorByte ? (f[i + k] == 0x00 || f[i + k] == 0x01)
                                              : f[i + k] == p[k];
    }
    if (!match) continue;
    Found d{view.le16(i + L::kDescVid).value_or(0), view.le16(i + L::kDescPid).value_or(0),
            view.le16(i + L::kDescBcd).value_or(0)};
    // A descriptor of the wrong kind is skipped and the scan goes on, so a placeholder early in
    // the main window does not hide a real descriptor after it.
    if (isPlaceholder(d) == placeholder) return d;
  }
  return std::nullopt;
}

// Declared ahead because ParallelFlashTarget holds a reference to ModuleChip, and its forwarding
// methods are defined only after the class is complete.
class ModuleChip;

class ParallelFlashTarget final : public EngineTarget {
 public:
  explicit ParallelFlashTarget(ModuleChip& chip) : chip_(chip) {}
  void begin() override;
  int32_t take(std::span<const uint8_t> block) override;
  bool hasCommandBlock() const override { return true; }
  int32_t commandBlock(std::span<const uint8_t> cycles) override;

 private:
  ModuleChip& chip_;
};

class ModuleChip final : public ChipPersonality {
 public:
  // The members are built in declaration order: storage_, then target_, then engine_. So the
  // engine receives a target that already exists.
  ModuleChip(const ExtensionConfig& config, std::unique_ptr<FlashStorage> storage)
      : storage_(std::move(storage)),
        target_(*this),
        engine_(target_, config.engineBlockSize ? config.engineBlockSize : kBlock,
                config.engineFaults) {}

  bool addsControl(uint8_t selector) const override { return engine_.ownsControl(selector); }
  std::optional<uint16_t> controlLength(uint8_t selector) const override {
    return engine_.controlLength(selector);
  }

  std::optional<int32_t> getControl(uint8_t selector, std::span<uint8_t> out) override {
    // Each 64-byte read returns the bytes at dumpAddress_, with 0xFF past the end of the storage,
    // and then moves the address on by 64. Worked case: after address 0 is set, two reads return
    // bytes 0–63 and then bytes 64–127.
    if (selector == ctl::kFlashDump && out.size() == kDumpLength) {
      auto f = storage_->bytes();
      for (size_t i = 0; i < out.size(); ++i) {
        uint64_t a = uint64_t{dumpAddress_} + i;
        out[i] = a < f.size() ? f[a] : 0xFF;
      }
      dumpAddress_ += kDumpLength;
      return 0;
    }
    return engine_.getControl(selector, out);
  }

  std::optional<int32_t> setControl(uint8_t selector, std::span<const uint8_t> in) override {
    if (selector == ctl::kFlashPacket && in.size() == 4) {
      // The dump address is the packet's four bytes read little-endian.
      dumpAddress_ = *base::ByteView(in).le32(0);
      return std::nullopt;  // the controller's flash side ends its ID mode as usual
    }
    if (selector == ctl::kIspState && in.size() == 1) {
      // In main mode, a 1 only schedules the handover one second ahead, and a second 1 before then
      // keeps the first deadline. In bootloader or ROM mode, a 1 opens the engine, and a 0 closes
      // it and asks for a reboot, which takeRestart hands out once. Other values do nothing.
      // Returning nullopt lets the controller handle the control as well.
      if (in[0] == 1 && mode_ == Mode::kMain) {
        // The main code finishes what it does, then hands over to the bootloader.
        if (!handover_) handover_ = base::clock().nowUs() + kHandoverUs;
      } else if (in[0] == 1) {
        engine_.enable(true);
      } else if (in[0] == 0) {
        engine_.enable(false);
        restart_ = Restart::kReboot;
      }
      return std::nullopt;
    }
    return engine_.setControl(selector, in);
  }

  std::optional<uint8_t> readRegister(uint16_t address) override {
    switch (address) {
      case kRegAddressHigh: return addressHigh_;
      // The low register reads back the low byte of the live write address, which take moves on,
      // so the host can follow the progress of a download.
      case kRegAddressLow: return static_cast<uint8_t>(address_ >> 0);
      case kRegBootloaderState: return bootloaderState_;
      case kRegModuleDone: return moduleDone_;
      default: return std::nullopt;
    }
  }

  bool writeRegister(uint16_t address, uint8_t value) override {
    switch (address) {
      case kRegAddressHigh: addressHigh_ = value; return true;
      // Only a write to the low register loads the address, combining it with the high byte
      // written earlier. Worked case: high 0x12 then low 0x34 gives 0x1234, so the high byte has
      // to be written first.
      case kRegAddressLow: address_ = uint32_t{addressHigh_} << 8 | value; return true;
      case kRegBootloaderState: bootloaderState_ = value; return true;
      case kRegModuleDone: moduleDone_ = value; return true;
      default: return false;
    }
  }

  // Every boot clears the engine, the command cycles, the address and any pending handover. A
  // bootloader image sets the state register to protected. Main code is looked for only when a
  // bootloader exists, and is passed over on a restart into ROM. So the handover, which is
  // reported as kIntoRom, comes back up in the bootloader. With neither image, no firmware is set
  // and the camera enumerates with the module ROM PID given here. Returning a choice at all keeps
  // the camera's boot check from running.
  std::optional<BootChoice> boot(Restart how) override {
    engine_.enable(false);
    programArmed_ = false;
    cycles_.clear();
    address_ = 0;
    addressHigh_ = 0;
    restart_ = Restart::kNone;
    handover_.reset();
    auto f = storage_->bytes();
    const std::optional<Found> loader = bootloader(f);
    bootloaderState_ = loader ? kProtected : 0;
    BootChoice choice;
    choice.romPid = L::module::kRomPid;
    std::optional<Found> main = loader ? mainCode(f) : std::nullopt;
    if (main && how != Restart::kIntoRom) {
      mode_ = Mode::kMain;
      choice.firmware = FirmwareIdentity{main->vid, main->pid, main->bcd, {}, {}, {}};
    } else if (loader) {
      mode_ = Mode::kBootloader;
      choice.firmware = FirmwareIdentity{loader->vid, loader->pid, loader->bcd, {}, {}, {}};
    } else {
      mode_ = Mode::kRom;
    }
    return choice;
  }

  Restart takeRestart() override { return std::exchange(restart_, Restart::kNone); }
  std::optional<DueRestart> restartDue() const override {
    if (!handover_) return std::nullopt;
    return DueRestart{*handover_, Restart::kIntoRom};
  }
  EngineFaults* engineFaults() override { return &engine_.faults(); }
  std::span<const uint8_t> moduleFlash() const override { return storage_->bytes(); }

  // ---- the engine's side ----
  void begin() {
    address_ = 0;
    addressHigh_ = 0;
    programArmed_ = false;
    cycles_.clear();
  }

  // Every byte moves the address on, even one that is not written: when not armed, when past the
  // storage, or when inside the protected bootloader range. This keeps positions in step with the
  // image. A write ANDs the byte into the flash, so bits can only be cleared: 0xF0 over 0x3C
  // leaves 0x30. Once armed, programming stays armed until begin or boot.
  int32_t take(std::span<const uint8_t> block) {
    auto f = storage_->bytes();
    for (uint8_t b : block) {
      const uint32_t a = address_++;
      if (!programArmed_ || a >= f.size()) continue;
      if (selfProtected() && a < L::module::kBootloaderEnd) continue;
      f[a] &= b;
    }
    return 0;
  }

  int32_t commandBlock(std::span<const uint8_t> bytes) {
    const base::ByteView view(bytes);
    // Each cycle is three bytes: a big-endian 16-bit address, then the data byte. A trailing
    // fragment shorter than three bytes is ignored.
    for (size_t i = 0; i + 2 < bytes.size(); i += 3) cycle(*view.be16(i), bytes[i + 2]);
    return 0;
  }

 private:
  enum class Mode { kRom, kBootloader, kMain };

  // Protection holds only while running the bootloader with the state register at kProtected.
  // Writing any other value to that register lifts it.
  bool selfProtected() const {
    return mode_ == Mode::kBootloader && bootloaderState_ == kProtected;
  }

  static std::optional<Found> bootloader(std::span<const uint8_t> f) {
    namespace M = L::module;
    // A bootloader needs an image at least as long as the main window, the reset jump at byte 0, a
    // byte other than 0xFF between kVersionHigh and the bootloader end, and a placeholder
    // descriptor before that end.
    if (f.size() < M::kMainWindowEnd || f[0] != L::g102::kResetJump) return std::nullopt;
    bool versionWritten = false;
    for (size_t i = M::kVersionHigh; i < M::kBootloaderEnd; ++i) versionWritten |= f[i] != 0xFF;
    if (!versionWritten) return std::nullopt;
    return findDescriptor(f, 0, M::kBootloaderEnd, true);
  }

  static std::optional<Found> mainCode(std::span<const uint8_t> f) {
    namespace M = L::module;
    // Main code counts only when the commit mark is written at kMark and a non-placeholder
    // descriptor lies between the bootloader end and the end of the main window.
    if (!std::equal(M::kCommitMark.begin(), M::kCommitMark.end(), f.begin() + M::kMark)) {
      return std::nullopt;
    }
    return findDescriptor(f, M::kBootloaderEnd, M::kMainWindowEnd, false);
  }

  // One bus cycle of the command block. The sequence restarts at any cycle out of place.
  void cycle(uint16_t address, uint8_t data) {
    cycles_.push_back({address, data});
    static constexpr std::array<std::pair<uint16_t, uint8_t>, 2> kUnlock = {
        std::pair<uint16_t, uint8_t>{kUnlock1, 0xAA}, {kUnlock2, 0x55}};
    // Worked case of a chip erase: 555/AA, 2AA/55, 555/80, 555/AA, 2AA/55, 555/10. Cycles 1, 2, 4
    // and 5 must be the unlock pair. At cycle 3, 0xA0 at 0x555 arms programming, 0x80 at 0x555
    // waits for cycles 4 to 6, and anything else starts over. Cycle 6 erases only with 0x10 at
    // 0x555.
    const size_t n = cycles_.size();
    if (n <= 2) {
      if (cycles_[n - 1] != kUnlock[n - 1]) cycles_.clear();
      return;
    }
    if (n == 4 || n == 5) {
      if (cycles_[n - 1] != kUnlock[n - 4]) cycles_.clear();
      return;
    }
    const auto [a, d] = cycles_.back();
    if (a == kUnlock1 && n == 3 && d == 0x80) return;  // erase setup: a second unlock follows
    if (a == kUnlock1 && n == 3 && d == 0xA0) programArmed_ = true;
    if (a == kUnlock1 && n == 6 && d == 0x10) eraseChip();
    cycles_.clear();
  }

  void eraseChip() {
    auto f = storage_->bytes();
    // With self-protection on, the erase spares everything before kBootloaderEnd. If the storage
    // is no longer than that, nothing is erased.
    size_t from = selfProtected() ? L::module::kBootloaderEnd : 0;
    if (from < f.size()) std::fill(f.begin() + static_cast<ptrdiff_t>(from), f.end(), 0xFF);
  }

  std::unique_ptr<FlashStorage> storage_;
  ParallelFlashTarget target_;
  DownloadEngine engine_;
  Mode mode_ = Mode::kRom;
  Restart restart_ = Restart::kNone;
  std::optional<int64_t> handover_;  // when the main code hands over to the bootloader
  std::vector<std::pair<uint16_t, uint8_t>> cycles_;
  bool programArmed_ = false;
  uint32_t address_ = 0;
  uint8_t addressHigh_ = 0;
  uint8_t bootloaderState_ = 0;
  uint8_t moduleDone_ = 0;
  uint32_t dumpAddress_ = 0;
};

void ParallelFlashTarget::begin() {
  chip_.begin();
}
int32_t ParallelFlashTarget::take(std::span<const uint8_t> block) {
  return chip_.take(block);
}
int32_t ParallelFlashTarget::commandBlock(std::span<const uint8_t> cycles) {
  return chip_.commandBlock(cycles);
}

}  // namespace

std::unique_ptr<ChipPersonality> makeChip108(const CameraConfig& camera, FlashSide&,
                                             std::string* error) {
  const ExtensionConfig& config = camera.extension;
  // Without a module, the camera gets a plain ChipPersonality instead of ModuleChip.
  if (!config.module) return std::make_unique<ChipPersonality>();
  // An empty module file name keeps the flash in memory, filled from moduleContent; otherwise the
  // named file is mapped. If no storage is made, nullptr is returned, and error is passed to the
  // storage maker.
  std::unique_ptr<FlashStorage> storage =
      config.moduleFile.empty()
          ? makeMemoryFlash(config.moduleFlashSize, config.moduleContent, error)
          : mapFlashFile(config.moduleFile, config.moduleFlashSize, error);
  if (!storage) return nullptr;
  return std::make_unique<ModuleChip>(config, std::move(storage));
}

}  // namespace devsim
