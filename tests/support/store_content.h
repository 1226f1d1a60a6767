// A camera's old image put into the store its strap names (chip code 114): the SPI flash, the OTP
// (burnt as the one image of its directory) or the EEPROM.
#pragma once

#include <cstdint>
#include <vector>

#include "devsim/camera.h"
#include "devsim/otp_store.h"

namespace testutil {

inline void putInStore(devsim::CameraConfig& config, devsim::FirmwareStore store,
                       const std::vector<uint8_t>& image) {
  config.stores.store = store;
  switch (store) {
    case devsim::FirmwareStore::kFlash: config.flash.initialContent = image; break;
    case devsim::FirmwareStore::kOtp:
      config.stores.otpContent = devsim::burntOtp(std::vector<std::vector<uint8_t>>{image});
      break;
    case devsim::FirmwareStore::kEeprom: config.stores.eepromContent = image; break;
  }
}

}  // namespace testutil
