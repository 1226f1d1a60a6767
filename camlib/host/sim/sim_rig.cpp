/*
 * Wraps a bench that starts with one host controller and forwards camera creation and fact lookup
 * to it. Both addCamera overloads end in the configuration overload, which fills in an unset flash
 * chip code from the camera's chip code before calling the bench.
 */
#include "camlib/host/sim/sim_rig.h"

#include <utility>

namespace camlib {

namespace simhost {

SimRig::SimRig(devsim::FlashFactory flashFactory) : bench_(std::move(flashFactory)) {
  // The controller is added before any camera, so every addCamera call has a bus to attach to.
  bench_.addHostController();
}

int SimRig::addCamera(int chipCode, char variant, std::vector<uint8_t> flash, int flashType,
                      std::string* error) {
  devsim::CameraConfig config;
  config.chipCode = chipCode;
  config.variant = variant;
  config.flash.flashType = flashType;
  config.flash.initialContent = std::move(flash);
  return addCamera(config, error);
}

int SimRig::addCamera(const devsim::CameraConfig& config, std::string* error) {
  // The flash side belongs to the camera's chip unless told otherwise.
  devsim::CameraConfig c = config;
  // A flash chip code of 0 counts as unset and is replaced by the camera's chip code.
  if (c.flash.chipCode == 0) c.flash.chipCode = c.chipCode;
  std::string why;
  int index = bench_.addCamera(c, &why);
  // `*error` is overwritten on every call, success included, with whatever the bench put in `why`.
  if (error) *error = why;
  return index;
}

std::optional<devsim::DeviceFacts> SimRig::facts(int index) {
  // An index with no device currently on the bus gives nullopt.
  auto id = bench_.deviceIdOf(index);
  if (!id) return std::nullopt;
  return bench_.device(*id);
}

}  // namespace simhost

}  // namespace camlib
