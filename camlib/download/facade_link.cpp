/*
 * Wraps the camera facade so the download's phases reach the device through one object. Register
 * access, device facts, flash type, protection release and reset to ROM each map onto a single
 * facade call. close() uninitialises the camera, openAt() opens it at a recorded hub and port, and
 * reopen() delegates to ReopenCamera. core() returns the selected core, or null.
 */
#include "camlib/download/facade_link.h"

#include "camlib/camera_data.h"
#include "camlib/download/reset_to_rom.h"

namespace camlib {

LibStatus FacadeLink::readRegister(uint16_t address, uint8_t* value) {
  return cam_.GetASICRegister(address, value);
}

LibStatus FacadeLink::writeRegister(uint16_t address, uint8_t value) {
  return cam_.SetASICRegister(address, value);
}

LibStatus FacadeLink::readFacts(DeviceOSInfo* facts) {
  return cam_.Get_information_OS(facts, nullptr);
}

LibStatus FacadeLink::readFlashType(uint8_t* flashTypeCode) {
  return cam_.Get_FlashType(flashTypeCode);
}

LibStatus FacadeLink::releaseFlashProtection(uint8_t flashTypeCode) {
  return cam_.SetSF_WProtect_OFF(flashTypeCode);
}

LibStatus FacadeLink::resetToRom() {
  return cam_.ResetToROMBeforeDL();
}

void FacadeLink::close() {
  cam_.VeltrixCam_UnInit();
}

// The hub and port come from a facts record, such as the one read when the download started.
LibStatus FacadeLink::openAt(const DeviceOSInfo& place) {
  return cam_.VeltrixCam_Init_Hub_Port(place.hubId, place.port);
}

LibStatus FacadeLink::reopen(const DeviceOSInfo& place, int tries, uint32_t pauseMs,
                             ReopenClose close) {
  return ReopenCamera(cam_, place, tries, pauseMs, close);
}

MyCoreExtBase* FacadeLink::core() {
  return cam_.hand ? cam_.hand->SelectedCore() : nullptr;
}

}  // namespace camlib
