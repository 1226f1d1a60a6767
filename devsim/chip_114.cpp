/*
 * Hands every request of chip code 114 to its StorePort. A control is the chip's only when the
 * port routes it in that direction, and a register only when the port owns it. The boot check
 * reads the port's boot image instead of the flash. The port is built from the configured stores,
 * owned here, and reset at each power-up.
 */
#include "devsim/chip_114.h"

#include "devsim/camera.h"
#include "devsim/store_port.h"

namespace devsim {
namespace {

// GET_LEN and GET are routed as a GET; SET as a SET.
constexpr bool kGet = false;
constexpr bool kSet = true;

class Chip114 final : public ChipPersonality {
 public:
  explicit Chip114(std::unique_ptr<StorePort> stores) : stores_(std::move(stores)) {}

  std::optional<uint16_t> controlLength(uint8_t selector) const override {
    // A length is answered only for selectors the port routes as a GET, since GET_LEN travels the
    // GET route.
    if (!stores_->routes(selector, kGet)) return std::nullopt;
    return stores_->controlLength(selector);
  }
  std::optional<int32_t> getControl(uint8_t selector, std::span<uint8_t> out) override {
    if (!stores_->routes(selector, kGet)) return std::nullopt;
    return stores_->getControl(selector, out);
  }
  std::optional<int32_t> setControl(uint8_t selector, std::span<const uint8_t> in) override {
    if (!stores_->routes(selector, kSet)) return std::nullopt;
    return stores_->setControl(selector, in);
  }

  std::optional<uint8_t> readRegister(uint16_t address) override {
    if (!stores_->ownsRegister(address)) return std::nullopt;
    return stores_->readRegister(address);
  }
  bool writeRegister(uint16_t address, uint8_t value) override {
    if (!stores_->ownsRegister(address)) return false;
    stores_->writeRegister(address, value);
    return true;
  }

  std::span<const uint8_t> bootContents(std::span<const uint8_t> flash) const override {
    return stores_->bootImage(flash);
  }
  void powerUp(RunMode, RegisterFile&) override { stores_->powerUp(); }

  StorePort* storePort() override { return stores_.get(); }

 private:
  std::unique_ptr<StorePort> stores_;
};

}  // namespace

std::unique_ptr<ChipPersonality> makeChip114(const CameraConfig& config, FlashSide&,
                                             std::string* error) {
  std::unique_ptr<StorePort> stores = StorePort::make(config.stores, error);
  // A store configuration the port cannot use yields nullptr, with StorePort::make's reason
  // already in *error.
  if (!stores) return nullptr;
  return std::make_unique<Chip114>(std::move(stores));
}

}  // namespace devsim
