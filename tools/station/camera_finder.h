// Which cameras of the station the package of a tarnwick executable is meant for: the USB
// identities of its entries and of its target list, matched against the cameras the platform
// shows (the Linux backend, or the simulated bench of TARNWICK_SIM).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/station_child.h"
#include "camlib/host/backend.h"

namespace station {
using namespace ::camlib;

struct UsbId {
  uint16_t vid = 0;
  uint16_t pid = 0;
  bool operator==(const UsbId&) const = default;
};

// The identities the package targets; empty with *error when the package cannot be read.
std::vector<UsbId> packageTargets(const std::string& toolPath, std::string* error);

struct FoundCamera {
  app::CameraPosition position;
  UsbId id;
  std::string busPath;
};

// The capture devices whose identity is among the targets, one per position, in position order.
std::vector<FoundCamera> findCameras(host::Backend& backend, const std::vector<UsbId>& targets);

}  // namespace station
