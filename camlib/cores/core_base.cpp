#include "camlib/cores/core_base.h"

#include <cstring>

#include "camlib/debug_message.h"

namespace {

// The answer of an operation this core does not offer, with its frame.
LibStatus notImplemented(const char* name) {
  LIB_LOG_IN(name);
  LIB_LOG_OUT(name);
  return E_NOTIMPL;
}

}  // namespace

void MyCoreExtBase::CopyRecordFrom(const MyCoreExtBase& src) {
  ext = src.ext;
  vid = src.vid;
  pid = src.pid;
  bcd = src.bcd;
  filter = src.filter;
  std::memcpy(devicePath, src.devicePath, sizeof devicePath);
  std::memcpy(friendlyName, src.friendlyName, sizeof friendlyName);
}

void MyCoreExtBase::ClearBorrowed() {
  ext = nullptr;
  filter.reset();
  record = nullptr;
}

LibStatus MyCoreExtBase::GetASICRegister(uint16_t address, uint8_t* value) {
  return ReadAsicRegister(ext, address, value);
}

LibStatus MyCoreExtBase::SetASICRegister(uint16_t address, uint8_t value) {
  return WriteAsicRegister(ext, address, value);
}

LibStatus MyCoreExtBase::Get_FlashType(uint8_t*) {
  return notImplemented("MyCoreExtBase::Get_FlashType");
}

LibStatus MyCoreExtBase::Get_FlashSize(uint8_t, uint32_t*) {
  return notImplemented("MyCoreExtBase::Get_FlashSize");
}

LibStatus MyCoreExtBase::SetSF_WProtect_OFF(uint8_t) {
  return notImplemented("MyCoreExtBase::SetSF_WProtect_OFF");
}

LibStatus MyCoreExtBase::GetSubVersion(uint8_t*) {
  return notImplemented("MyCoreExtBase::GetSubVersion");
}

LibStatus MyCoreExtBase::CheckWriteProtected() {
  return notImplemented("MyCoreExtBase::CheckWriteProtected");
}
