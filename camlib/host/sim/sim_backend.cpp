/*
 * Builds, from the simulator bench, the host facts a Linux backend reports. usbDevices derives
 * hubs from the present cameras. Each camera's parent hub and every hub above it, up to the root
 * hub, becomes an entry with a synthetic hub device descriptor. One entry per camera follows, and
 * the whole list is stable-sorted with root hubs first. videoNodes lists virtual nodes first, then
 * one node per present camera at an even path derived from its device id, applying any name status
 * set for that camera. openXu maps a node path back to a present device and returns a channel that
 * forwards requests to the bench.
 */
#include "camlib/host/sim/sim_backend.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "base/strings.h"
#include "camlib/host/usb_descriptors.h"

namespace camlib {

namespace simhost {
namespace {

// Linux's root hub identity (the kernel's own VID/PID for root hubs).
constexpr uint16_t kRootHubVid = 0x1D6B;
constexpr uint16_t kRootHubPid = 0x0002;
constexpr uint8_t kHubClass = 9;

// A standard 18-byte USB device descriptor: type 1, USB 2.0, hub class, 64-byte control packets
// and one configuration. VID and PID go little-endian into bytes 8 to 11, so VID 0x1D6B gives d[8]
// 0x6B and d[9] 0x1D.
std::vector<uint8_t> hubDeviceDescriptor(uint16_t vid, uint16_t pid) {
  std::vector<uint8_t> d = {18, 1, 0x00, 0x02, kHubClass, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  d[8] = static_cast<uint8_t>(vid);
  d[9] = static_cast<uint8_t>(vid >> 8);
  d[10] = static_cast<uint8_t>(pid);
  d[11] = static_cast<uint8_t>(pid >> 8);
  return d;
}

bool isRootHubPath(const std::string& path) {
  // rfind from position 0 only matches at the start, so this is a prefix test for "usb".
  return path.rfind("usb", 0) == 0;
}

// The hub a hub hangs on and its port there: "1-2.3" is port 3 of "1-2", "1-2" port 2 of "usb1".
void splitHubPath(const std::string& path, int bus, std::string& parent, uint8_t& port) {
  // The last '.' or '-' splits the hub from its port. For example, "1-2.3" gives parent "1-2" with
  // port 3, "1-2" gives "usb1" with port 2, and a path with neither gives "usb<bus>" with port 0.
  size_t at = path.find_last_of(".-");
  if (at == std::string::npos) {
    parent = "usb" + std::to_string(bus);
    port = 0;
    return;
  }
  parent = path[at] == '.' ? path.substr(0, at) : "usb" + std::to_string(bus);
  port = static_cast<uint8_t>(std::atoi(path.c_str() + at + 1));
}

host::UsbDeviceFacts cameraFacts(const devsim::DeviceFacts& f) {
  host::UsbDeviceFacts d;
  d.busPath = f.busPath;
  d.parentPath = f.parentHub;
  d.busNumber = static_cast<uint8_t>(f.busNumber);
  d.port = static_cast<uint8_t>(f.port);
  d.descriptors = f.descriptors;
  // String indices come from the device descriptor. When it does not parse, no strings are
  // recorded, and an index of 0 or an empty text is skipped.
  if (auto dev = host::parseDeviceDescriptor(f.descriptors)) {
    const std::array<std::pair<uint8_t, const std::string*>, 3> strings = {
        {{dev.value->manufacturerIndex, &f.manufacturer},
         {dev.value->productIndex, &f.product},
         {dev.value->serialIndex, &f.serial}}};
    for (const auto& [index, text] : strings) {
      if (index != 0 && !text->empty()) d.strings[index] = *text;
    }
  }
  return d;
}

// What the video driver names a node: the product string, else "UVC Camera (vvvv:pppp)".
std::string displayName(const devsim::DeviceFacts& f) {
  if (!f.product.empty()) return f.product;
  // Four lowercase hex digits each, so VID 0x1234 and PID 0xab give "UVC Camera (1234:00ab)".
  return base::format("UVC Camera (%04x:%04x)", f.vid, f.pid);
}

class SimChannel final : public host::XuChannel {
 public:
  SimChannel(devsim::Bench& bench, uint64_t deviceId) : bench_(bench), deviceId_(deviceId) {}

  LibStatus query(uint8_t unitId, uint8_t selector, host::XuQuery q, std::span<uint8_t> data,
                  uint16_t* length) override {
    switch (q) {
      case host::XuQuery::GetCur:
        // GET_CUR and SET_CUR hand the caller's buffer to the bench and return its status
        // unchanged.
        return bench_.uvcRequest(deviceId_, unitId, selector, devsim::UvcQuery::kGetCur, data);
      case host::XuQuery::SetCur:
        return bench_.uvcRequest(deviceId_, unitId, selector, devsim::UvcQuery::kSetCur, data);
      case host::XuQuery::GetLen: {
        if (!length) return E_POINTER;
        std::array<uint8_t, 2> answer{};
        LibStatus s =
            bench_.uvcRequest(deviceId_, unitId, selector, devsim::UvcQuery::kGetLen, answer);
        // The length arrives little-endian: {0x10, 0x01} gives 272. On failure `*length` is left
        // untouched.
        if (s == S_OK) *length = static_cast<uint16_t>(answer[0] | answer[1] << 8);
        return s;
      }
    }
    // Reached only for a value outside the three handled queries.
    return E_INVALIDARG;
  }

 private:
  devsim::Bench& bench_;
  uint64_t deviceId_;
};

// A node that is not a UVC camera: every unit request stalls.
class NoUnitChannel final : public host::XuChannel {
 public:
  LibStatus query(uint8_t, uint8_t, host::XuQuery, std::span<uint8_t>, uint16_t*) override {
    // Every query on such a node fails with kStatusNotFound, whatever unit or selector it names.
    return kStatusNotFound;
  }
};

const std::string kVirtualPrefix = "/dev/video-virtual";

}  // namespace

SimBackend::SimBackend(devsim::Bench& bench) : bench_(bench), os_{true, false, 6, 8, 0} {}

std::string SimBackend::nodePath(uint64_t deviceId) {
  // Device id 1 gives "/dev/video0", 2 gives "/dev/video2", and 3 gives "/dev/video4".
  return "/dev/video" + std::to_string(2 * (deviceId - 1));
}

LibStatus SimBackend::usbDevices(std::vector<host::UsbDeviceFacts>& out) {
  out.clear();
  std::vector<devsim::DeviceFacts> present = bench_.presentDevices();
  // Hubs are known from the cameras below them: their paths and, for the hub a camera sits on,
  // its identity. The external hubs of one bench share their identity.
  std::map<std::string, std::pair<uint16_t, uint16_t>> hubIds;
  // Every hub path from a camera's parent up to its root hub, with the bus it is on. Being a map,
  // it also removes duplicates and orders the paths.
  std::map<std::string, int> hubBus;
  std::pair<uint16_t, uint16_t> externalId{0, 0};
  for (const auto& f : present) {
    hubIds[f.parentHub] = {f.parentHubVid, f.parentHubPid};
    // The identity given to external hubs no camera sits on directly is the last non-root parent
    // seen in bench order.
    if (!isRootHubPath(f.parentHub)) externalId = {f.parentHubVid, f.parentHubPid};
    // Walks up one level per pass, for example "1-2.3" then "1-2" then "usb1", and stops after
    // recording the root hub.
    for (std::string hub = f.parentHub; !hub.empty();) {
      hubBus[hub] = f.busNumber;
      if (isRootHubPath(hub)) break;
      std::string parent;
      uint8_t port = 0;
      splitHubPath(hub, f.busNumber, parent, port);
      hub = parent;
    }
  }
  for (const auto& [path, bus] : hubBus) {
    host::UsbDeviceFacts hub;
    hub.busPath = path;
    hub.busNumber = static_cast<uint8_t>(bus);
    hub.isHub = true;
    // A root hub defaults to the kernel's root hub identity and an external hub to `externalId`. A
    // hub a camera sits on directly takes the identity that camera reported for it instead.
    std::pair<uint16_t, uint16_t> id =
        isRootHubPath(path) ? std::pair{kRootHubVid, kRootHubPid} : externalId;
    if (auto it = hubIds.find(path); it != hubIds.end()) id = it->second;
    // Root hubs keep an empty parentPath, which is what later marks them as roots.
    if (!isRootHubPath(path)) splitHubPath(path, bus, hub.parentPath, hub.port);
    hub.descriptors = hubDeviceDescriptor(id.first, id.second);
    out.push_back(std::move(hub));
  }
  for (const auto& f : present) out.push_back(cameraFacts(f));
  // Root hubs by bus number, then hubs and cameras by bus path.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    bool rootA = a.parentPath.empty(), rootB = b.parentPath.empty();
    if (rootA != rootB) return rootA;
    return rootA ? a.busNumber < b.busNumber : a.busPath < b.busPath;
  });
  return S_OK;
}

LibStatus SimBackend::videoNodes(std::vector<host::VideoNodeFacts>& out) {
  out.clear();
  // The lock covers `virtualNodes_` and `nameStatus_`. Bench calls in the loop below also run
  // under it.
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < virtualNodes_.size(); ++i) {
    host::VideoNodeFacts node;
    // Virtual nodes are numbered in the order they were added: "/dev/video-virtual0",
    // "/dev/video-virtual1", and so on.
    node.nodePath = kVirtualPrefix + std::to_string(i);
    node.name = virtualNodes_[i];
    out.push_back(std::move(node));
  }
  for (const auto& f : bench_.presentDevices()) {
    host::VideoNodeFacts node;
    node.nodePath = nodePath(f.deviceId);
    node.usbPath = f.busPath;
    node.interfaceNumber = f.interfaceNumber;
    node.name = displayName(f);
    if (auto it = nameStatus_.find(f.cameraIndex); it != nameStatus_.end()) {
      node.nameStatus = it->second;
      // Any status other than S_OK hides the name, as when the node's name cannot be read. An S_OK
      // entry keeps the display name.
      if (it->second != S_OK) node.name.clear();
    }
    out.push_back(std::move(node));
  }
  return S_OK;
}

LibStatus SimBackend::openXu(const host::VideoNodeFacts& node,
                             std::unique_ptr<host::XuChannel>& out) {
  out.reset();
  // Virtual nodes are matched by path prefix. Their channel answers every request with
  // kStatusNotFound.
  if (node.nodePath.rfind(kVirtualPrefix, 0) == 0) {
    out = std::make_unique<NoUnitChannel>();
    return S_OK;
  }
  // Only devices on the bench at this moment can match. A node whose device has left gives
  // kStatusDeviceGone with `out` empty.
  for (const auto& f : bench_.presentDevices()) {
    if (nodePath(f.deviceId) == node.nodePath) {
      out = std::make_unique<SimChannel>(bench_, f.deviceId);
      return S_OK;
    }
  }
  return kStatusDeviceGone;
}

host::OsVersion SimBackend::osVersion() {
  std::lock_guard lock(mutex_);
  return os_;
}

host::KeyState SimBackend::keyState() {
  std::lock_guard lock(mutex_);
  return keys_;
}

void SimBackend::setKeyState(host::KeyState keys) {
  std::lock_guard lock(mutex_);
  keys_ = keys;
}

void SimBackend::setOsVersion(host::OsVersion version) {
  std::lock_guard lock(mutex_);
  os_ = version;
}

void SimBackend::addVirtualNode(const std::string& name) {
  std::lock_guard lock(mutex_);
  virtualNodes_.push_back(name);
}

void SimBackend::setNameStatus(int cameraIndex, LibStatus status) {
  std::lock_guard lock(mutex_);
  nameStatus_[cameraIndex] = status;
}

}  // namespace simhost

}  // namespace camlib
