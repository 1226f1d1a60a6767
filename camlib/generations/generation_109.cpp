// Chip code 109: its core download brings the chip into the boot ROM itself, after the camera's
// reset to ROM; a failed download is tried again.
#include "camlib/generations/generation_list.h"

namespace camlib {

namespace {

class RomEntryByCore final : public Generation {
 public:
  StepResult Prepare(CameraLink& camera, UpdateJob&) const override {
    LibStatus s = camera.resetToRom();
    return s == S_OK ? StepResult::next() : StepResult::end(s);
  }
  bool RepeatsFailedDownload() const override { return true; }
};

}  // namespace

const Generation& Generation109() {
  static const RomEntryByCore kPhases;
  return kPhases;
}

}  // namespace camlib
