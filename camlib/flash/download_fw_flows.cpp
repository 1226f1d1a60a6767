// The module bootloader flow of chip code 108, which is not available in this version of the
// library: it ends the download with E_NOTIMPL before anything is written. (The chip code 113
// flow is download_fw_flow_113.cpp.)
#include "camlib/flash/download_fw_run.h"

StepResult DownloadRun::moduleFlow() {
  LIB_LOG(kLogErr, "Module update flow not available\r\n");
  return StepResult::end(E_NOTIMPL);
}
