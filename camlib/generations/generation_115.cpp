// Chip code 115: its core downloads from the mode the camera is in; the update logs a trace line.
#include "camlib/common/debug_message.h"
#include "camlib/generations/generation_list.h"

namespace camlib {

namespace {

class TraceOnly final : public Generation {
 public:
  StepResult Prepare(CameraLink&, UpdateJob&) const override {
    LIB_LOG(kLogTrace, "Trace 065\r\n");
    return StepResult::next();
  }
};

}  // namespace

const Generation& Generation115() {
  static const TraceOnly kPhases;
  return kPhases;
}

}  // namespace camlib
