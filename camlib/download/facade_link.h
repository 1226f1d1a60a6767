// The camera as the generation phases of a download reach it (camlib/generations/generation.h):
// each operation is the facade's own, with its frame lines.
#pragma once

#include "camlib/camera.h"
#include "camlib/generations/generation.h"

namespace camlib {

// The camera as the generation phases reach it: each operation is the facade's.
class FacadeLink final : public CameraLink {
 public:
  explicit FacadeLink(camera& cam) : cam_(cam) {}

  [[nodiscard]] LibStatus readRegister(uint16_t address, uint8_t* value) override;
  [[nodiscard]] LibStatus writeRegister(uint16_t address, uint8_t value) override;
  [[nodiscard]] LibStatus readFacts(DeviceOSInfo* facts) override;
  [[nodiscard]] LibStatus readFlashType(uint8_t* flashTypeCode) override;
  [[nodiscard]] LibStatus releaseFlashProtection(uint8_t flashTypeCode) override;
  [[nodiscard]] LibStatus resetToRom() override;
  void close() override;
  [[nodiscard]] LibStatus openAt(const DeviceOSInfo& place) override;
  [[nodiscard]] LibStatus reopen(const DeviceOSInfo& place, int tries, uint32_t pauseMs,
                                 ReopenClose close = ReopenClose::kClose) override;
  MyCoreExtBase* core() override;

 private:
  camera& cam_;
};

}  // namespace camlib
