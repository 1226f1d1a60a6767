/*
 * Builds a flash side from a FlashConfig and wraps the address and erase controls in typed calls.
 * makeFlashSide picks the part model, checks the block size, creates memory or file storage, and
 * hands all three to a FlashController. Each refusal sets *error and returns nullptr.
 */
#include "devsim/flash_side.h"

#include "base/bytes.h"
#include "devsim/flash_controller.h"
#include "devsim/nor_parts.h"
#include "devsim/unit_controls.h"

namespace devsim {
namespace {

// Three address bytes reach 2^24 bytes, so larger custom sizes are refused.
constexpr uint32_t kLargestPart = 16 * 1024 * 1024;  // three address bytes

void setError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

int32_t setAddressControl(FlashSide& flash, uint8_t selector, uint32_t address) {
  uint8_t bytes[4];
  // Little-endian: 0x012345 goes out as 45 23 01 00.
  base::putLe32(bytes, address);
  return flash.setControl(selector, bytes);
}

}  // namespace

int32_t setBlockAddress(FlashSide& flash, uint32_t address) {
  return setAddressControl(flash, ctl::kFlashAddress, address);
}

int32_t eraseSectorAt(FlashSide& flash, uint32_t address) {
  return setAddressControl(flash, ctl::kSectorErase, address);
}

std::optional<uint32_t> blockAddress(FlashSide& flash) {
  uint8_t bytes[4] = {};
  // Any nonzero status means the address is unknown.
  if (flash.getControl(ctl::kFlashAddress, bytes) != 0) return std::nullopt;
  return base::ByteView(bytes, sizeof bytes).le32(0);
}

std::unique_ptr<FlashSide> makeFlashSide(const FlashConfig& config, std::string* error) {
  NorModel model;
  // A custom ID wins over flashType; a size of 6000 fails because it is not a multiple of 4096.
  if (config.customJedecId) {
    if (config.customSize == 0 || config.customSize % 4096 != 0 ||
        config.customSize > kLargestPart) {
      setError(error, "custom flash size " + std::to_string(config.customSize) +
                          " is not a whole number of 4096-byte sectors up to 16 MB");
      return nullptr;
    }
    model = customNorModel(*config.customJedecId, config.customSize);
  } else if (const NorPartInfo* part = findNorPart(config.flashType)) {
    model = norModelOf(*part);
  } else {
    setError(error, "unknown flash type " + std::to_string(config.flashType) +
                        " (built-in types are 1 to 82, or give a custom ID and size)");
    return nullptr;
  }

  uint32_t blockSize = config.blockSize ? config.blockSize : defaultBlockSize(config.chipCode);
  // Control lengths are 16-bit, so a block over 65535 bytes cannot be served.
  if (blockSize > 0xFFFF) {
    setError(error, "block size " + std::to_string(blockSize) + " does not fit a control length");
    return nullptr;
  }

  std::unique_ptr<FlashStorage> storage;
  if (!config.flashFile.empty()) {
    // The file and the start content exclude each other; neither one is preferred.
    if (!config.initialContent.empty()) {
      setError(error, "both a flash file and start content were given");
      return nullptr;
    }
    storage = mapFlashFile(config.flashFile, model.size, error);
  } else {
    storage = makeMemoryFlash(model.size, config.initialContent, error);
  }
  // The storage maker has already filled *error.
  if (!storage) return nullptr;
  return std::make_unique<FlashController>(config.chipCode, std::move(storage), std::move(model),
                                           blockSize, config.statusRegister);
}

}  // namespace devsim
