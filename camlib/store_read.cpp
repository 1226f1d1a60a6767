/*
 * Reads a camera's serial flash from address 0 into a caller's buffer by passing it to BasicUpload
 * after the parameter, handle and extension checks.
 */
#include "camlib/store_read.h"

#include "camlib/camera_data.h"
#include "camlib/common/lib_guard.h"
#include "camlib/flash/flash_composite.h"

namespace camlib {

LibStatus ReadSerialFlash(camera& cam, uint8_t flashTypeCode, uint8_t* buffer, uint32_t length,
                          ProgressCallbackWithUser progress, void* user) {
  static const char* const kName = "camlib::ReadSerialFlash";
  LIB_LOG_IN(kName);
  LIB_GUARD_PARAM(!buffer);
  LIB_GUARD_HAND(cam.hand);
  ExtContext* ext = cam.hand->extOwner.get();
  LIB_GUARD_EXT(ext);
  // Start 0 and the length cover the whole buffer; with no progress function, an empty callback is
  // passed instead of one wrapping null.
  const LibStatus s = BasicUpload(ext, buffer, length, flashTypeCode, 0, length,
                                  progress ? ProgressCallback(progress, user) : ProgressCallback());
  LIB_LOG_OUT(kName);
  return s;
}

}  // namespace camlib
