/*
 * Core_065's operations, each a thin call into a core_ops helper that takes the core and a frame
 * name for logging. The flash ID is read through the SPI port, write protection through pin bit 0
 * with host release, and the sub-version from the boot header. Download_FW ignores every argument
 * and returns NoDownload's status. Flash_Unlock, sfSpiBusyWait and ReadSF_Method use the SPI-port
 * helpers.
 */
#include "camlib/cores/core_065.h"

#include "camlib/cores/core_register_ops.h"
#include "camlib/debug_message.h"

// This core has no flash download: it reports so and writes nothing.
LibStatus Core_065::Download_FW(uint8_t*, uint32_t, uint8_t, int32_t, int32_t, uint8_t*, uint8_t*,
                                int32_t, int32_t, ProgressCallback, const DownloadOptions*) {
  LIB_LOG_IN("Core_065::Download_FW");
  return core_ops::NoDownload();
}

LibStatus Core_065::GetSubVersion(uint8_t* out) {
  return core_ops::BootHeaderSubVersionOp(*this, "Core_065::GetSubVersion", false, out);
}

LibStatus Core_065::Get_FlashType(uint8_t* flashTypeCode) {
  return core_ops::GetFlashTypeOp(*this, "Core_065::Get_FlashType",
                                  core_ops::FlashIdSource::SpiPort, flashTypeCode);
}

LibStatus Core_065::CheckWriteProtected() {
  return core_ops::CheckWriteProtectedOp(*this, "Core_065::CheckWriteProtected",
                                         core_ops::kPinBit0HostReleased);
}

// This chip cannot be sent into its boot ROM by the host.
LibStatus Core_065::ResetToROMBeforeDL() {
  // Returns at once with no log frame, unlike the other operations.
  return E_NOTIMPL;
}

LibStatus Core_065::SoftReset() {
  return core_ops::FirmwareSoftResetOp(*this, "Core_065::SoftReset");
}

LibStatus Core_065::Flash_Unlock(uint8_t flashTypeCode) {
  return core_ops::SpiPortFlashUnlockOp(*this, "Core_065::Flash_Unlock", flashTypeCode);
}

LibStatus Core_065::sfSpiBusyWait() {
  return core_ops::SpiPortBusyWaitOp(*this, "Core_065::sfSpiBusyWait");
}

LibStatus Core_065::ReadSF_Method(uint8_t out[3], uint8_t opcode) {
  return core_ops::ReadSFMethodOp(*this, "Core_065::ReadSF_Method", out, opcode);
}
