// The camera library's OS seam over the device simulator: the bench's USB tree and cameras shown
// as the platform facts a Linux host reads (sysfs devices with their raw descriptors, one video
// capture node per camera), and extension-unit requests carried to the bench. Everything shaped
// after the Windows interfaces is built above the seam by the shared code.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camlib/host/backend.h"
#include "devsim/bench.h"

namespace camlib {

namespace simhost {

class SimBackend : public host::Backend {
 public:
  explicit SimBackend(devsim::Bench& bench);

  // Every present camera, its hubs up to the root hub, in a stable order (root hubs, then the
  // hubs and cameras by bus path).
  LibStatus usbDevices(std::vector<host::UsbDeviceFacts>& out) override;
  // The nodes that are not on USB first, then one node per present camera in bench order.
  LibStatus videoNodes(std::vector<host::VideoNodeFacts>& out) override;
  // A camera's node opens while that very enumeration of the camera is on the bus; the channel
  // then answers 0x8007001F once the camera has left (unplugged or re-enumerated).
  LibStatus openXu(const host::VideoNodeFacts& node,
                   std::unique_ptr<host::XuChannel>& out) override;
  host::OsVersion osVersion() override;
  host::KeyState keyState() override;

  void setKeyState(host::KeyState keys);
  void setOsVersion(host::OsVersion version);

  // --- Facts of the platform that are not on the bench ---
  // A capture node not on USB (a software camera); its channel knows no unit.
  void addVirtualNode(const std::string& name);
  // The display name of the camera's node cannot be read: the node reports `status` instead.
  void setNameStatus(int cameraIndex, LibStatus status);

  // The node path of one enumeration of a camera: "/dev/video<2 * (deviceId - 1)>" (a UVC camera
  // has a capture and a metadata node; the capture node is the even one).
  static std::string nodePath(uint64_t deviceId);

 private:
  devsim::Bench& bench_;
  std::mutex mutex_;
  host::KeyState keys_;
  host::OsVersion os_;
  std::vector<std::string> virtualNodes_;
  std::map<int, LibStatus> nameStatus_;
};

}  // namespace simhost

}  // namespace camlib
