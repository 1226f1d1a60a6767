/*
 * Shared helpers of UpdateJob and the base phases, which let a chip without steps of its own go
 * straight on to the core download.
 */
#include "camlib/generations/generation.h"

namespace camlib {

// Offsets count from workOffset, so workOffset 0x100 and offset 0x10 read work[0x110]; anything
// past work yields 0xFF.
uint8_t UpdateJob::workByte(uint32_t offset) const {
  size_t at = static_cast<size_t>(workOffset) + offset;
  return at < work.size() ? work[at] : 0xFF;
}

bool UpdateJob::workMatches(uint32_t offset, const char* text) const {
  for (; *text; ++text, ++offset) {
    if (workByte(offset) != static_cast<uint8_t>(*text)) return false;
  }
  return true;
}

// Each null progress pointer is skipped.
void UpdateJob::refuse() const {
  if (request.stage) *request.stage = 27;
  if (request.percent) *request.percent = 100;
}

StepResult Generation::Prepare(CameraLink&, UpdateJob&) const {
  return StepResult::next();
}

StepResult Generation::PrepareRescue(CameraLink&, UpdateJob&, const DeviceOSInfo&,
                                     LibStatus) const {
  return StepResult::next();
}

}  // namespace camlib
