/*
 * Stores the download engine's blocks in the serial flash one whole 4096-byte sector at a time.
 * SerialFlashTarget collects bytes into the current sector, then erases and programs each full
 * sector through the flash side's block control. It keeps sector 0 aside and writes it last, in
 * finish. Chip106 puts that target behind a DownloadEngine, forwards the engine's controls to it,
 * switches the engine with the ISP-state control and turns it off at every boot. begin must come
 * before the first take, and finish only after the last take.
 */
#include "devsim/chip_106.h"

#include <algorithm>
#include <vector>

#include "devsim/camera.h"
#include "devsim/download_engine.h"
#include "devsim/unit_controls.h"

namespace devsim {
namespace {

constexpr uint32_t kSector = 4096;
constexpr uint32_t kDefaultBlock = 4096;

// The engine's side in the serial flash.
class SerialFlashTarget final : public EngineTarget {
 public:
  explicit SerialFlashTarget(FlashSide& flash) : flash_(flash) {}

  void begin() override {
    received_ = 0;
    current_.clear();
    header_.clear();
    headerErased_ = false;
  }

  // Worked case: a first block of 6000 bytes fills sector 0 when received_ reaches 4096, since
  // (4096-1)/4096 = 0, so that sector is held back as the header. The other 1904 bytes wait in
  // current_ for the next block or for finish.
  int32_t take(std::span<const uint8_t> block) override {
    if (!headerErased_) {
      // The old firmware stops being bootable as soon as a new one is on its way.
      if (int32_t s = erase(0); s != 0) return s;
      headerErased_ = true;
    }
    size_t done = 0;
    while (done < block.size()) {
      size_t n = std::min<size_t>(kSector - current_.size(), block.size() - done);
      current_.insert(current_.end(), block.begin() + static_cast<ptrdiff_t>(done),
                      block.begin() + static_cast<ptrdiff_t>(done + n));
      done += n;
      received_ += static_cast<uint32_t>(n);
      if (current_.size() == kSector) {
        if (int32_t s = commit((received_ - 1) / kSector); s != 0) return s;
      }
    }
    return 0;
  }

  bool hasFinish() const override { return true; }

  // Worked case: a 100-byte image is padded with 0xFF to a whole sector, which as sector 0 becomes
  // header_. Sector 0 is then erased again and the header is programmed. A zero-byte download is
  // refused before anything is written.
  int32_t finish() override {
    if (received_ == 0) return kEngineBadRequest;
    if (!current_.empty()) {
      current_.resize(kSector, 0xFF);
      if (int32_t s = commit((received_ - 1) / kSector); s != 0) return s;
    }
    if (header_.empty()) return kEngineBadRequest;  // finished twice
    std::vector<uint8_t> header = std::move(header_);
    // A moved-from vector is valid but unspecified, so clear is what makes the empty-header test
    // of a later finish certain.
    header_.clear();
    if (int32_t s = erase(0); s != 0) return s;
    return program(0, header);
  }

 private:
  int32_t commit(uint32_t sector) {
    std::vector<uint8_t> data = std::move(current_);
    current_.clear();
    if (sector == 0) {
      header_ = std::move(data);
      return 0;
    }
    if (uint64_t{sector} * kSector >= flash_.contents().size()) return 0;  // past the part
    if (int32_t s = erase(sector * kSector); s != 0) return s;
    return program(sector * kSector, data);
  }

  int32_t erase(uint32_t address) { return eraseSectorAt(flash_, address); }

  // Splits data into pieces the length of the flash side's block control, padding the last piece
  // with 0xFF. The address is set once, and the pieces follow it in order. A block length of zero
  // is refused.
  int32_t program(uint32_t address, const std::vector<uint8_t>& data) {
    const uint32_t unit = flash_.controlLength(ctl::kFlashBlock);
    if (unit == 0) return kEngineBadRequest;
    if (int32_t s = setBlockAddress(flash_, address); s != 0) return s;
    std::vector<uint8_t> chunk(unit);
    for (size_t o = 0; o < data.size(); o += unit) {
      std::fill(chunk.begin(), chunk.end(), 0xFF);
      std::copy_n(data.begin() + static_cast<ptrdiff_t>(o), std::min<size_t>(unit, data.size() - o),
                  chunk.begin());
      if (int32_t s = flash_.setControl(ctl::kFlashBlock, chunk); s != 0) return s;
    }
    return 0;
  }

  FlashSide& flash_;
  uint32_t received_ = 0;
  std::vector<uint8_t> current_;  // the sector being filled
  std::vector<uint8_t> header_;   // sector 0, held back until the finish
  bool headerErased_ = false;
};

class Chip106 final : public ChipPersonality {
 public:
  // target_ is declared before engine_, so it is already built when the engine is given a
  // reference to it.
  Chip106(const ExtensionConfig& config, FlashSide& flash)
      : target_(flash),
        engine_(target_, config.engineBlockSize ? config.engineBlockSize : kDefaultBlock,
                config.engineFaults) {}

  bool addsControl(uint8_t selector) const override { return engine_.ownsControl(selector); }
  std::optional<uint16_t> controlLength(uint8_t selector) const override {
    return engine_.controlLength(selector);
  }
  std::optional<int32_t> getControl(uint8_t selector, std::span<uint8_t> out) override {
    return engine_.getControl(selector, out);
  }
  std::optional<int32_t> setControl(uint8_t selector, std::span<const uint8_t> in) override {
    // Control 9 stays the controller's; the engine follows it.
    if (selector == ctl::kIspState && in.size() == 1) engine_.enable(in[0] == 1);
    return engine_.setControl(selector, in);
  }
  // Returning no choice makes the camera ask its boot check about the flash contents instead. The
  // engine stays off after every restart until control 9 turns it on again.
  std::optional<BootChoice> boot(Restart) override {
    engine_.enable(false);
    return std::nullopt;  // the boot code reads the serial flash
  }
  EngineFaults* engineFaults() override { return &engine_.faults(); }

 private:
  SerialFlashTarget target_;
  DownloadEngine engine_;
};

}  // namespace

// The error out-parameter is not used, since building this personality has no failing step.
std::unique_ptr<ChipPersonality> makeChip106(const CameraConfig& config, FlashSide& flash,
                                             std::string*) {
  return std::make_unique<Chip106>(config.extension, flash);
}

}  // namespace devsim
