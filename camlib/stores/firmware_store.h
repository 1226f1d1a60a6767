// Where an opened camera keeps its firmware, and the read of that whole store. One row per kind
// of store: the serial flash (most chips, chip 110 with its device prefix and slots), chip 111's
// serial flash read through its 64 KB bank window, chip 114's OTP cells and EEPROM (the store
// its strap selects), and the chip-108 module's parallel flash behind the controller.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "camlib/camera.h"
#include "camlib/common/host_callback.h"

namespace camlib::stores {

enum class Kind { kSerialFlash, kBankedFlash, kOtp, kEeprom, kModuleFlash };

struct Store {
  Kind kind = Kind::kSerialFlash;
  std::string_view name;  // as backups name it: "spi_flash", "otp", "eeprom", "module_flash"
  uint32_t size = 0;      // bytes
  // A backup of it can be written back by the download (OTP cells cannot be erased; the module's
  // flash is written only from a module image).
  bool restorable = true;
  std::string_view how;   // how it is reached, for the operator
};

// The facts a store's choice needs besides the camera: the serial flash's type and size.
struct FlashFacts {
  uint8_t flashType = 0;
  uint32_t flashSize = 0;
};

// The opened camera's stores, the one holding its firmware first (the one a write changes and a
// backup keeps). Empty with *why (a constant text) when none can be read here.
std::vector<Store> CameraStores(camera& cam, const FlashFacts& flash, const char** why);

// The store with that name in a camera's stores, or nothing.
std::optional<Store> FindStore(const std::vector<Store>& stores, std::string_view name);

// Why a backup of the firmware's store (its bytes) cannot be written back through the download on
// this camera although the store itself is restorable (a constant text), or nullptr:
// - chip 113 with a boot header: the download keeps the camera's boot header and extension code
//   (an older extension is never written back) and writes an image's code into the entry the chip
//   does not run, so a whole store given to it lands shifted into the other entry;
// - chip 108 whose module holds its firmware: the firmware is in the module's flash, which only a module image
//   writes; the serial flash's backup does not hold it, and the controller refuses the download
//   of its own flash while the module runs.
const char* RestoreRefusal(camera& cam, const std::vector<Store>& stores,
                           std::span<const uint8_t> backup);

// Reads the whole store into out (store.size bytes); progress gets each block's address.
[[nodiscard]] LibStatus ReadStore(camera& cam, const Store& store, const FlashFacts& flash,
                                  uint8_t* out, ProgressCallbackWithUser progress, void* user);

}  // namespace camlib::stores
