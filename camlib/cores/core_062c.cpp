#include "camlib/cores/core_062.h"
#include "camlib/cores/core_register_ops.h"
#include "camlib/debug_message.h"

// This core has no flash download: it reports so and writes nothing.
LibStatus Core_062C::Download_FW(uint8_t*, uint32_t, uint8_t, int32_t, int32_t, uint8_t*, uint8_t*,
                                 int32_t, int32_t, ProgressCallback, const DownloadOptions*) {
  LIB_LOG_IN("Core_062C::Download_FW");
  return core_ops::NoDownload();
}

LibStatus Core_062C::GetSubVersion(uint8_t* out) {
  return core_ops::BootHeaderSubVersionOp(*this, "Core_062C::GetSubVersion", false, out);
}

LibStatus Core_062C::Get_FlashType(uint8_t* flashTypeCode) {
  return core_ops::GetFlashTypeOp(*this, "Core_062C::Get_FlashType",
                                  core_ops::FlashIdSource::SpiPort, flashTypeCode);
}

LibStatus Core_062C::CheckWriteProtected() {
  return core_ops::CheckWriteProtectedOp(*this, "Core_062C::CheckWriteProtected",
                                         core_ops::kPinBit0HostReleased);
}

// This chip cannot be sent into its boot ROM by the host.
LibStatus Core_062C::ResetToROMBeforeDL() {
  return E_NOTIMPL;
}

LibStatus Core_062C::SoftReset() {
  return core_ops::FirmwareSoftResetOp(*this, "Core_062C::SoftReset");
}

LibStatus Core_062C::Flash_Unlock(uint8_t flashTypeCode) {
  return core_ops::SpiPortFlashUnlockOp(*this, "Core_062C::Flash_Unlock", flashTypeCode);
}

LibStatus Core_062C::sfSpiBusyWait() {
  return core_ops::SpiPortBusyWaitOp(*this, "Core_062C::sfSpiBusyWait");
}

LibStatus Core_062C::ReadSF_Method(uint8_t out[3], uint8_t opcode) {
  return core_ops::ReadSFMethodOp(*this, "Core_062C::ReadSF_Method", out, opcode);
}
