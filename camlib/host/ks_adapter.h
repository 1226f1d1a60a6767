// The kernel-streaming shape of a video capture device, built over the raw seam: a capture
// filter with its device path and display name, a topology whose nodes are the terminals and
// units of the camera's VideoControl interface (extension units are the device-specific nodes),
// and a property channel whose requests name a property set GUID, a property id (the control
// selector), flags and a node id. Shared by every platform implementation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "camlib/host/backend.h"
#include "camlib/host/guid.h"
#include "camlib/host/usb_descriptors.h"

namespace camlib {

namespace host {

// The 32-byte property request of a node.
struct KSP_NODE {
  Guid Set;
  uint32_t Id = 0;
  uint32_t Flags = 0;
  uint32_t NodeId = 0;
  uint32_t Reserved = 0;
};
static_assert(sizeof(KSP_NODE) == 32);

constexpr uint32_t kKsPropertyTypeGet = 0x00000001;
constexpr uint32_t kKsPropertyTypeSet = 0x00000002;
constexpr uint32_t kKsPropertyTypeTopology = 0x10000000;

// Statuses of the property channel besides those of the seam.
constexpr LibStatus kStatusSetNotFound = static_cast<LibStatus>(0x80070492u);
constexpr LibStatus kStatusNotSupported = static_cast<LibStatus>(0x80070032u);

class KsControl {
 public:
  virtual ~KsControl() = default;
  // GET with no data (or length 0) is a length query: it answers kStatusMoreData and reports the
  // control's length in *bytesReturned. GET with data reads the control, SET writes it.
  [[nodiscard]] virtual LibStatus property(const KSP_NODE& prop, uint32_t propLength, void* data,
                                           uint32_t dataLength, uint32_t* bytesReturned) = 0;
};

class KsTopology {
 public:
  virtual ~KsTopology() = default;
  [[nodiscard]] virtual LibStatus numNodes(uint32_t* count) = 0;
  [[nodiscard]] virtual LibStatus nodeType(uint32_t index, Guid* type) = 0;
};

// One node of the topology.
struct TopologyNode {
  Guid type;
  uint8_t entityId = 0;
  Guid extensionCode;                // extension units only
  std::vector<uint8_t> controlBits;  // extension units: bmControls (empty: not known)
};

// The nodes of one VideoControl interface: its terminals and units in descriptor order, without
// the USB streaming terminals (those are the filter's pins).
std::vector<TopologyNode> topologyNodes(const VideoControlInterface& vc);

// A video capture device of the system.
class VideoFilter {
 public:
  VideoFilter(Backend& backend, VideoNodeFacts node, const UsbDeviceFacts* usb);

  const std::string& devicePath() const { return devicePath_; }
  // The platform's node ("/dev/video0").
  const std::string& nodePath() const { return node_.nodePath; }
  // Display name; a failing read answers its status and leaves `name` alone.
  [[nodiscard]] LibStatus friendlyName(std::string& name) const;
  // The property channel (opens the node).
  [[nodiscard]] LibStatus queryControl(std::shared_ptr<KsControl>& out);
  // The topology (needs the camera's descriptors with its VideoControl interface).
  [[nodiscard]] LibStatus queryTopology(std::shared_ptr<KsTopology>& out);

 private:
  Backend& backend_;
  VideoNodeFacts node_;
  std::string devicePath_;
  bool hasTopology_ = false;
  std::shared_ptr<const std::vector<TopologyNode>> nodes_;
};

// The system's video input devices in a stable order. An empty category answers 1 (no devices)
// with an empty list; a platform failure answers its status.
[[nodiscard]] LibStatus enumerateVideoInputDevices(Backend& backend,
                                                   std::vector<std::shared_ptr<VideoFilter>>& out);

}  // namespace host

}  // namespace camlib
