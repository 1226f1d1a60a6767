// The update flows of their own that two chip families run inside the download: the module
// bootloader flow of chip code 108 and the boot header and extension-code flow of chip code 113.
// Neither is available in this version of the library: both end the download with E_NOTIMPL
// before anything is written.
#include "camlib/flash/download_fw_run.h"

StepResult DownloadRun::moduleFlow() {
  LIB_LOG(kLogErr, "Module update flow not available\r\n");
  return StepResult::end(E_NOTIMPL);
}

StepResult DownloadRun::extensionCodeFlow() {
  LIB_LOG(kLogErr, "Extension-code update flow not available\r\n");
  return StepResult::end(E_NOTIMPL);
}
