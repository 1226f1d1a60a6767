#include "camlib/store_read.h"

#include "camlib/camera_data.h"
#include "camlib/common/lib_guard.h"
#include "camlib/flash/flash_composite.h"

namespace camlib {

namespace {
constexpr uint32_t kBankWindow = 0x10000;  // chip 111 reads blocks through a 64 KB window
}

bool StoreReadable(const camera& cam, uint32_t flashSize, const char** why) {
  uint8_t code = 0;
  char variant = 0;
  if (!cam.IdentifiedChip(&code, &variant)) {
    *why = "the camera's chip is not identified";
    return false;
  }
  if (code == 111 && flashSize > kBankWindow) {
    *why = "chip 111 reads its flash beyond 64 KB through banks; reading it is not supported yet";
    return false;
  }
  if (code == 114) {
    *why = "chip 114 keeps its firmware in the SPI flash, the OTP cells or the EEPROM; reading "
           "its store is not supported yet";
    return false;
  }
  return true;
}

LibStatus ReadSerialFlash(camera& cam, uint8_t flashTypeCode, uint8_t* buffer, uint32_t length,
                          ProgressCallbackWithUser progress, void* user) {
  static const char* const kName = "camlib::ReadSerialFlash";
  LIB_LOG_IN(kName);
  LIB_GUARD_PARAM(!buffer);
  LIB_GUARD_HAND(cam.hand);
  ExtContext* ext = cam.hand->extOwner.get();
  LIB_GUARD_EXT(ext);
  const LibStatus s = BasicUpload(ext, buffer, length, flashTypeCode, 0, length,
                                  progress ? ProgressCallback(progress, user) : ProgressCallback());
  LIB_LOG_OUT(kName);
  return s;
}

}  // namespace camlib
