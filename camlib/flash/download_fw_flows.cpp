// The boot header and extension-code flow of chip code 113, which runs inside the download. It is
// not available in this version of the library: it ends the download with E_NOTIMPL before
// anything is written. (The module flow of chip code 108 is download_fw_module.cpp.)
#include "camlib/flash/download_fw_run.h"

StepResult DownloadRun::extensionCodeFlow() {
  LIB_LOG(kLogErr, "Extension-code update flow not available\r\n");
  return StepResult::end(E_NOTIMPL);
}
