// The device context behind `camera::hand` (internal to the library and its tests): the opened
// camera's record, its extension-unit context and the chip core that serves it.
#pragma once

#include <memory>

#include "camlib/camera.h"
#include "camlib/common/ext_context.h"
#include "camlib/cores/core_interface.h"

namespace camlib {

namespace host {
class KsTopology;
}

class camera::kData : public CoreInterface {
 public:
  kData();
  ~kData() override;

  // Identifies the controller chip (sets the ExtContext's chip code and variant).
  LibStatus IdentifyChip(uint8_t classByte, uint16_t vid, uint16_t pid, uint16_t bcd);
  // Creates the ExtContext when there is none.
  ExtContext* EnsureExt();
  // Releases what a candidate camera held (filter, topology, control interface).
  void ReleaseInterfaces();

  std::unique_ptr<ExtContext> extOwner;
  std::shared_ptr<host::KsTopology> topology;
};

}  // namespace camlib
