// Feeds arbitrary bytes to the USB descriptor parser, the topology built from it and the hub
// search's unit check. Any out-of-bounds read or undefined behaviour is a finding.
#include <cstddef>
#include <cstdint>
#include <span>

#include "camlib/host/ks_adapter.h"
#include "camlib/host/usb_descriptors.h"
#include "camlib/usb_hub_port.h"

using namespace camlib;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  auto parsed = host::parseDescriptors(bytes);
  if (parsed) {
    for (const auto& vc : parsed.value->configuration.videoControls) {
      auto nodes = host::topologyNodes(vc);
      (void)nodes;
    }
  }
  (void)host::parseConfiguration(bytes);
  (void)ConfigurationCarriesUnit(bytes);
  return 0;
}
