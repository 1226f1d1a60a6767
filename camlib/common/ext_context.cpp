/*
 * Reads and writes the controller's vendor controls for one camera context. Each read, write or
 * length query fills the shared request block with a selector, direction flags and the bound node,
 * then hands it to the control interface. The node search walks the capture filter's topology,
 * trying each unit GUID in turn, and binds the first device-specific node whose control answers
 * with the expected length. Register access writes the address to control 2 before it reads or
 * writes control 3, so that order must stay.
 */
#include "camlib/common/ext_context.h"

#include "base/clock.h"
#include "camlib/common/debug_message.h"
#include "camlib/common/lib_guard.h"

namespace camlib {

// Only Id, Flags, NodeId and Reserved are written here; property.Set keeps whatever GUID the last
// node search stored.
LibStatus ExtContext::transfer(uint32_t selector, uint32_t flags, void* buffer, uint32_t length,
                               uint32_t* returned) {
  property.Id = selector;
  property.Flags = flags;
  property.NodeId = nodeId;
  property.Reserved = 0;
  uint32_t ignored = 0;
  return control->property(property, sizeof(KSP_NODE), buffer, length,
                           returned ? returned : &ignored);
}

LibStatus ExtContext::XuGet(uint32_t selector, uint32_t length, void* buffer) {
  if (!control) return E_POINTER;
  return transfer(selector, kXuFlagsGet, buffer, length, nullptr);
}

LibStatus ExtContext::XuSet(uint32_t selector, uint32_t length, void* buffer) {
  if (!control) return E_POINTER;
  return transfer(selector, kXuFlagsSet, buffer, length, nullptr);
}

LibStatus ExtContext::XuGetLength(uint32_t selector, uint32_t* length) {
  if (!control || !length) return E_POINTER;
  uint32_t returned = 0;
  LibStatus s = transfer(selector, kXuFlagsGet, nullptr, 0, &returned);
  // A length query sends no buffer, and the control answers kStatusMoreData with the size in
  // returned, so only that status counts as success; any other status, even S_OK, is passed on and
  // leaves length untouched.
  if (s != kStatusMoreData) return s;
  *length = returned;
  return S_OK;
}

LibStatus ExtContext::FindExtensionNode(host::KsTopology* topology, uint32_t selector,
                                        uint32_t expectedLength) {
  uint32_t count = 0;
  LibStatus s = topology->numNodes(&count);
  if (s != S_OK) {
    LIB_LOG(kLogDbg, "pIksTopologyInfo->get_NumNodes fail\n");
    return s;
  }
  for (uint32_t i = 0; i < count; ++i) {
    GUID type{};
    if (topology->nodeType(i, &type) != S_OK) {
      LIB_LOG(kLogDbg, "pIksTopologyInfo->get_NodeType fail\n");
      continue;
    }
    if (type != host::kNodeTypeDevSpecific) continue;
    // Set and nodeId are stored before the probe because XuGetLength reads them through transfer;
    // after a failed search they still name the last node tried.
    property.Set = unitGuid;
    nodeId = i;
    uint32_t len = 0;
    s = XuGetLength(selector, &len);
    LIB_LOG(kLogDbg, "[0x%X] [ID:%d] [0x%X] S = 0x%X\r\n", static_cast<unsigned>(s),
            static_cast<int>(i), selector, len);
    int retries = 0;
    // With 250 retries every 20 ms, a unit that stays not ready ends the search after about 5 s,
    // skipping the remaining nodes; FindExtensionUnit then still tries the second GUID.
    while (s == kStatusNotReady) {
      if (retries == kNotReadyRetryLimit) {
        LIB_LOG(kLogDbg, "[0x%X] [ID:%d] still not ready after %d tries\r\n",
                static_cast<unsigned>(s), static_cast<int>(i), retries);
        gaveUpNotReady = true;
        return kStatusNotReady;
      }
      ++retries;
      s = XuGetLength(selector, &len);
      base::clock().sleepMs(kNotReadyRetryMs);
    }
    // A node that fails or answers another length lets the loop try the next node.
    if (s == S_OK && len == expectedLength) return S_OK;
  }
  LIB_LOG(kLogDbg, " Did not find the node.\n");
  return kStatusNodeNotFound;
}

LibStatus ExtContext::FindExtensionUnit(host::KsTopology* topology, uint32_t selector,
                                        uint32_t expectedLength) {
  unitGuid = kExtensionUnitGuids[0];
  if (FindExtensionNode(topology, selector, expectedLength) == S_OK) return S_OK;
  unitGuid = kExtensionUnitGuids[1];
  return FindExtensionNode(topology, selector, expectedLength);
}

LibStatus CertifyDevice(ExtContext* ext, host::KsTopology* topology) {
  LIB_GUARD_PARAM(!ext || !topology);
  if (ext->deviceClass == 3) {
    LIB_LOG(kLogInf, "Device is belong to UVC");
    ext->deviceClass = 2;
  }
  LibStatus r = ext->FindExtensionUnit(topology, 2, 2);
  if (r != S_OK) LIB_LOG(kLogWrn, "[0x%X] 0x%X != 2\n", static_cast<unsigned>(r), 2u);
  // Statuses are OR-ed, so every probe runs and the result is non-zero when any failed, though it
  // no longer tells which.
  r |= ext->FindExtensionUnit(topology, 3, 1);
  if (r != S_OK) LIB_LOG(kLogWrn, "[0x%X] 0x%X != 1\n", static_cast<unsigned>(r), 3u);
  r |= ext->FindExtensionUnit(topology, 4, 2);
  if (r != S_OK) LIB_LOG(kLogWrn, "[0x%X] 0x%X != 2\n", static_cast<unsigned>(r), 4u);
  r |= ext->FindExtensionUnit(topology, 5, 2);
  if (r != S_OK) LIB_LOG(kLogWrn, "[0x%X] 0x%X != 2\n", static_cast<unsigned>(r), 5u);
  return r;
}

namespace {

[[nodiscard]] LibStatus setRegisterAddress(ExtContext* ext, uint16_t address) {
  // Address 0x20FF goes out as the bytes {0xFF, 0x20}.
  uint8_t bytes[2] = {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8)};
  return ext->XuSet(2, 2, bytes);
}

}  // namespace

LibStatus ReadAsicRegister(ExtContext* ext, uint16_t address, uint8_t* value) {
  LIB_GUARD_EXT(ext);
  LIB_GUARD_PARAM(!value);
  LibStatus s = setRegisterAddress(ext, address);
  if (s != S_OK) {
    LIB_LOG_HRESULT(s);
    return s;
  }
  uint8_t v = 0;
  s = ext->XuGet(3, 1, &v);
  if (s != S_OK) {
    LIB_LOG_HRESULT(s);
    return s;
  }
  *value = v;
  return S_OK;
}

LibStatus WriteAsicRegister(ExtContext* ext, uint16_t address, uint8_t value) {
  LIB_GUARD_EXT(ext);
  LibStatus s = setRegisterAddress(ext, address);
  if (s != S_OK) {
    LIB_LOG_HRESULT(s);
    return s;
  }
  s = ext->XuSet(3, 1, &value);
  if (s != S_OK) {
    LIB_LOG_HRESULT(s);
    return s;
  }
  return S_OK;
}

}  // namespace camlib
