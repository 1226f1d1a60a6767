/*
 * Every method forwards in one line to a shared operation in core_ops, passing this core and a
 * frame name for its log lines. The results come back unchanged. The arguments
 * FlashIdSource::SpiPort and kPinBit0HostReleased select the port and pin variants of those shared
 * operations.
 */
#include "camlib/cores/spi_port_core.h"

#include "camlib/cores/core_register_ops.h"

namespace camlib {

LibStatus SpiPortCore::Get_FlashType(uint8_t* flashTypeCode) {
  return core_ops::GetFlashTypeOp(*this, frameName("Get_FlashType").c_str(),
                                  core_ops::FlashIdSource::SpiPort, flashTypeCode);
}

LibStatus SpiPortCore::CheckWriteProtected() {
  return core_ops::CheckWriteProtectedOp(*this, frameName("CheckWriteProtected").c_str(),
                                         core_ops::kPinBit0HostReleased);
}

LibStatus SpiPortCore::SoftReset() {
  return core_ops::FirmwareSoftResetOp(*this, frameName("SoftReset").c_str());
}

LibStatus SpiPortCore::Flash_Unlock(uint8_t flashTypeCode) {
  return core_ops::SpiPortFlashUnlockOp(*this, frameName("Flash_Unlock").c_str(), flashTypeCode);
}

LibStatus SpiPortCore::sfSpiBusyWait() {
  return core_ops::SpiPortBusyWaitOp(*this, frameName("sfSpiBusyWait").c_str());
}

LibStatus SpiPortCore::ReadSF_Method(uint8_t out[3], uint8_t opcode) {
  return core_ops::ReadSFMethodOp(*this, frameName("ReadSF_Method").c_str(), out, opcode);
}

}  // namespace camlib
