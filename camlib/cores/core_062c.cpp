/*
 * Methods of Core_062C, which also serves as Core_065. The download and the boot-ROM reset refuse.
 * Each device read first answers E_POINTER unless HasContext accepts the extension context, then
 * hands this core to a core062 helper in the twins' form (kTwins). No method keeps state of its
 * own.
 */
#include "camlib/cores/core_062c.h"

#include "camlib/common/debug_message.h"
#include "camlib/cores/core_062_device.h"
#include "camlib/cores/core_register_ops.h"

namespace camlib {

LibStatus Core_062C::Download_FW(const DownloadRequest&) {
  LIB_LOG_IN(frameName("Download_FW").c_str());
  return core_ops::NoDownload();
}

LibStatus Core_062C::ResetToROMBeforeDL() {
  return E_NOTIMPL;
}

LibStatus Core_062C::ReadDeviceFirstSectorData(uint8_t* out) {
  LIB_LOG_IN(frameName("ReadDeviceFirstSectorData").c_str());
  // The context check runs before any helper call, so on E_POINTER nothing is read and out is left
  // untouched.
  if (!core_ops::HasContext(ext)) return E_POINTER;
  return core062::ReadDeviceFirstSectorData(*this, out);
}

LibStatus Core_062C::GetSubVersion(uint8_t* out) {
  LIB_LOG_IN(frameName("GetSubVersion").c_str());
  if (!core_ops::HasContext(ext)) return E_POINTER;
  uint32_t code = 0;
  // The sub-version is read relative to the code offset, so that offset is looked up first; if the
  // lookup fails, its status is returned and nothing else is read.
  LibStatus s = core062::GetDeviceCodeOffset(*this, core062::kTwins, &code);
  if (s != S_OK) return s;
  return core_ops::SubVersionAtCode(ext, code, out);
}

LibStatus Core_062C::GetDeviceCodeOffset(uint32_t* offset) {
  LIB_LOG_IN(frameName("GetDeviceCodeOffset").c_str());
  if (!core_ops::HasContext(ext)) return E_POINTER;
  return core062::GetDeviceCodeOffset(*this, core062::kTwins, offset);
}

LibStatus Core_062C::GetDeviceCustomSector(uint32_t* address) {
  LIB_LOG_IN(frameName("GetDeviceCustomSector").c_str());
  if (!core_ops::HasContext(ext)) return E_POINTER;
  return core062::GetDeviceCustomSector(*this, core062::kTwins, address);
}

LibStatus Core_062C::GetDeviceCustomData(uint8_t flashTypeCode, uint8_t* out, size_t outSize,
                                         uint32_t* address, bool placeAtAddress) {
  LIB_LOG_IN(frameName("GetDeviceCustomData").c_str());
  if (!core_ops::HasContext(ext)) return E_POINTER;
  return core062::GetDeviceCustomData(*this, core062::kTwins, flashTypeCode, out, outSize, address,
                                      placeAtAddress);
}

}  // namespace camlib
