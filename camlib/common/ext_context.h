// The per-camera extension-unit context ("pExt"): which unit node of the capture filter carries
// the controller's vendor controls, the request block sent with every transfer, and the chip
// identity found for the camera. The three transfers (read a control, write a control, ask a
// control's length), the node search, the device certification and the controller register
// access through controls 2 (address) and 3 (value) live here.
#pragma once

#include <cstdint>
#include <memory>

#include "camlib/common/lib_status.h"
#include "camlib/host/guid.h"
#include "camlib/host/ks_adapter.h"

namespace camlib {

using KSP_NODE = host::KSP_NODE;

// The vendor extension unit, under either of its two GUIDs (tried in this order).
inline constexpr GUID kExtensionUnitGuids[2] = {
    host::makeGuid(0x63610682, 0x5070, 0x49AB, {0xB8, 0xCC, 0xB3, 0x85, 0x5E, 0x8D, 0x22, 0x1D}),
    host::makeGuid(0x7D5A1D99, 0x5B32, 0x428B, {0x8C, 0xAD, 0x67, 0x1B, 0x8A, 0x65, 0xF3, 0x7A}),
};

constexpr uint32_t kXuFlagsGet = 0x10000001;  // get, addressed to a topology node
constexpr uint32_t kXuFlagsSet = 0x10000002;  // set, addressed to a topology node

// The node search asks a unit that answers "not ready" again every 20 ms, at most this many
// times (5 s); a unit still not ready then ends the search with kStatusNotReady.
constexpr int kNotReadyRetryLimit = 250;
constexpr uint32_t kNotReadyRetryMs = 20;

constexpr uint8_t kChipCodeUnknown = 100;

class ExtContext {
 public:
  ExtContext() = default;
  ~ExtContext() = default;
  ExtContext(const ExtContext&) = delete;
  ExtContext& operator=(const ExtContext&) = delete;

  [[nodiscard]] LibStatus XuGet(uint32_t selector, uint32_t length, void* buffer);
  [[nodiscard]] LibStatus XuSet(uint32_t selector, uint32_t length, void* buffer);
  [[nodiscard]] LibStatus XuGetLength(uint32_t selector, uint32_t* length);

  [[nodiscard]] LibStatus FindExtensionNode(host::KsTopology* topology, uint32_t selector,
                                            uint32_t expectedLength);
  [[nodiscard]] LibStatus FindExtensionUnit(host::KsTopology* topology, uint32_t selector,
                                            uint32_t expectedLength);

  // Drops the control interface (the context itself stays for the next candidate).
  void ReleaseControl() { control.reset(); }

  GUID unitGuid{};
  uint32_t nodeId = 3;
  // Set when a node search gave up on a unit that stayed "not ready" (a camera another program
  // holds answers only "busy"); the caller clears it before a search it wants to judge.
  bool gaveUpNotReady = false;
  std::shared_ptr<host::KsControl> control;
  KSP_NODE property{};
  int32_t deviceClass = 3;
  uint8_t chipCode = kChipCodeUnknown;
  uint8_t chipVariant = kChipCodeUnknown;

 private:
  [[nodiscard]] LibStatus transfer(uint32_t selector, uint32_t flags, void* buffer, uint32_t length,
                                   uint32_t* returned);
};

// Binds a newly opened device to the unit and checks that it answers controls 2 to 5 with their
// lengths. Non-zero when any probe failed.
[[nodiscard]] LibStatus CertifyDevice(ExtContext* ext, host::KsTopology* topology);

// Controller registers: 16-bit address (control 2, least significant byte first), 8-bit value
// (control 3).
[[nodiscard]] LibStatus ReadAsicRegister(ExtContext* ext, uint16_t address, uint8_t* value);
[[nodiscard]] LibStatus WriteAsicRegister(ExtContext* ext, uint16_t address, uint8_t value);

}  // namespace camlib
