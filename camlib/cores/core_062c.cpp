#include "camlib/cores/core_062c.h"

#include "camlib/cores/core_register_ops.h"
#include "camlib/debug_message.h"

LibStatus Core_062C::Download_FW(const DownloadRequest&) {
  LIB_LOG_IN(frameName("Download_FW").c_str());
  return core_ops::NoDownload();
}

LibStatus Core_062C::ResetToROMBeforeDL() {
  return E_NOTIMPL;
}
