/*
 * Mirrors the simulated bench's USB cameras into a umockdev testbed, so programs run under the
 * umockdev preload see sysfs records, /dev/video nodes and uevents for them. State holds the
 * mirror: syncLocked compares bench.presentDevices() with the mirrored map, takes down cameras
 * that left and adds new ones with their hubs, interfaces and two video nodes. Each camera's
 * capture node gets an ioctl handler that passes UVC extension-unit queries through a
 * UvcDriverModel to the bench. A follower thread polls the bench's events every 5 ms and resyncs,
 * and State's mutex serialises syncs with the public queries.
 */
#include "tests/umockdev/harness/camera_testbed.h"

#include <linux/uvcvideo.h>
#include <sys/stat.h>
#include <umockdev.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <span>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

#include "base/strings.h"
#include "devsim/bench.h"
#include "tests/umockdev/harness/sysfs_records.h"
#include "tests/umockdev/harness/uvc_driver.h"

namespace umock {
namespace {

// The follower thread's poll period: a bench change shows in the testbed after at most about this
// delay plus the sync.
constexpr auto kFollowInterval = std::chrono::milliseconds(5);

}  // namespace

// One opened-node handler: the camera enumeration behind a /dev node.
struct NodeHandler {
  CameraTestbed::State* state = nullptr;
  std::string busPath;
  uint64_t deviceId = 0;  // 0: a foreign camera (no bench device)
  // Set by removeMirrored; onIoctl then answers ENODEV. It is atomic because the ioctl callback
  // reads it without State's mutex.
  std::atomic<bool> gone{false};
  std::unique_ptr<UvcDriverModel> driver;
  std::mutex mutex;  // one query at a time per node
};

// What one camera became in the testbed, kept so removeMirrored can take it down again in reverse
// order.
struct MirroredDevice {
  std::string busPath;
  std::string sysPath;                 // "/sys/devices/…/1-2"
  std::vector<std::string> ifaces;     // sysfs paths
  std::vector<std::string> nodePaths;  // sysfs paths of the video nodes
  std::vector<int> nodeNumbers;
  // The bench's camera index, -1 for foreign cameras; captureNode and denyNodeAccess match on it.
  int cameraIndex = -1;
  // Not owned: State::handlers owns every handler.
  NodeHandler* handler = nullptr;
};

struct CameraTestbed::State {
  devsim::Bench& bench;
  TestbedOptions options;
  UMockdevTestbed* testbed = nullptr;
  std::string root;
  // Guards the members below; sync, the follower thread, the ioctl callback's counting and the
  // public accessors take it.
  mutable std::mutex mutex;
  std::set<std::string> hubs;                  // bus paths with records
  std::map<uint64_t, MirroredDevice> devices;  // by bench device id
  std::vector<MirroredDevice> foreign;
  // Node numbers in use; takeNodeNumber hands out the lowest free one.
  std::set<int> usedNodes;
  std::set<int> deniedCameras;
  std::vector<std::string> uevents;
  std::map<std::string, std::map<int, int>> answered;  // bus path → errno → count
  std::vector<std::unique_ptr<NodeHandler>> handlers;  // kept: old clients may still ask
  std::vector<UMockdevIoctlBase*> ioctlObjects;
  // Next device number for non-root hubs, keyed by the bus number as text; the first such hub on a
  // bus gets 0.
  std::map<std::string, int> nextDevnum;
  // Sequence number of the last bench event the follower has seen.
  uint64_t seenEvents = 0;
  std::atomic<bool> stop{false};
  std::thread follower;

  State(devsim::Bench& b, TestbedOptions o) : bench(b), options(o) {}

  void addRecords(const std::string& text) {
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed, text.c_str(), &error)) {
      std::string why = error ? error->message : "unknown";
      if (error) g_error_free(error);
      throw std::runtime_error("umockdev refused the records: " + why + "\n" + text);
    }
  }

  // Root hubs and hubs above `name` that have no records yet, top down.
  void ensureHubs(const std::string& name, int bus, uint16_t vid, uint16_t pid) {
    // The walk goes from the device toward the root, inserting at the front so chain ends top
    // down. Example: "1-3.2" on bus 1 is cut at '.' to "1-3", then at '-' to "usb1", which stops
    // it: chain = usb1, 1-3.
    std::vector<std::string> chain;
    for (std::string p = name;;) {
      size_t cut = p.find_last_of(".-");
      p = cut == std::string::npos || p[cut] == '-' ? "usb" + std::to_string(bus)
                                                    : p.substr(0, cut);
      chain.insert(chain.begin(), p);
      if (p.rfind("usb", 0) == 0) break;
    }
    for (const auto& h : chain) {
      if (hubs.count(h)) continue;
      bool root = h.rfind("usb", 0) == 0;
      UsbRecord r;
      r.name = h;
      r.bus = bus;
      // Root hubs are always device 1 on their bus.
      r.devnum = root ? 1 : nextDevnum[std::to_string(bus)]++;
      // Only the hub right above the camera takes the given parent hub vid and pid, and only when
      // they are non-zero; other hubs get 0x05E3:0x0608.
      bool direct = h == chain.back();
      r.descriptors =
          root ? hubDescriptors(0x1D6B, 0x0002)
               : hubDescriptors(direct && vid ? vid : 0x05E3, direct && pid ? pid : 0x0608);
      r.manufacturer = root ? "Linux xhci-hcd" : "GenesysLogic";
      r.product = root ? "xHCI Host Controller" : "USB2.0 Hub";
      if (root) r.serial = controllerName(bus);
      addRecords(usbDeviceRecord(r, true));
      hubs.insert(h);
    }
  }

  int takeNodeNumber() {
    int n = 0;
    while (usedNodes.count(n)) ++n;
    usedNodes.insert(n);
    return n;
  }

  MirroredDevice addUsbCamera(const UsbRecord& r, const std::string& nodeName, NodeHandler* handler,
                              bool denied) {
    MirroredDevice m;
    m.busPath = r.name;
    m.sysPath = "/sys" + usbDevicePath(r.name, r.bus);
    std::string text = usbDeviceRecord(r, false);
    const auto ifaces = interfacesOf(r.descriptors);
    const std::string dev = usbDevicePath(r.name, r.bus);
    for (const auto& i : ifaces) {
      // The interface's sysfs name is "<name>:1.<number>", for example "1-3.2:1.0".
      std::string ifPath = dev + base::format("/%s:1.%u", r.name.c_str(), i.number);
      text += interfaceRecord(ifPath, r.descriptors, i);
      m.ifaces.push_back("/sys" + ifPath);
    }
    // The driver binds the VideoControl interface and registers the capture node and the
    // metadata node on it, in that order (each gets the lowest free number when it registers).
    for (const auto& i : ifaces) {
      // Only class 0x0E subclass 0x01 (VideoControl) interfaces get nodes, and the first such
      // interface ends the loop.
      if (i.cls != 0x0E || i.subclass != 0x01) continue;
      std::string ifName = base::format("%s:1.%u", r.name.c_str(), i.number);
      // The two lowest free numbers, capture then metadata; metadataNodeFirst swaps them so the
      // metadata node holds the lower number.
      int numbers[2] = {takeNodeNumber(), takeNodeNumber()};
      if (options.metadataNodeFirst) std::swap(numbers[0], numbers[1]);
      for (int index = 0; index < 2; ++index) {
        int number = numbers[index];
        std::string path = dev + "/" + ifName + base::format("/video4linux/video%d", number);
        // Index 0 is the capture node and 1 the metadata node.
        text += videoNodeRecord(path, number, index, nodeName);
        m.nodePaths.push_back("/sys" + path);
        m.nodeNumbers.push_back(number);
      }
      break;  // one UVC function per camera
    }
    addRecords(text);
    if (!m.nodeNumbers.empty()) {
      // The ioctl handler goes on the capture node, nodeNumbers[0], whichever number it got.
      std::string devNode = base::format("/dev/video%d", m.nodeNumbers[0]);
      attach(devNode, handler);
      // A denied camera's node file gets mode 0 under the testbed root.
      if (denied) ::chmod((root + devNode).c_str(), 0);
    }
    m.handler = handler;
    return m;
  }

  void attach(const std::string& devNode, NodeHandler* handler);

  void removeMirrored(MirroredDevice& m) {
    // Nodes go in reverse order of adding, then the interfaces, then the device, each with a
    // remove uevent before its record is removed.
    for (size_t i = m.nodePaths.size(); i-- > 0;) {
      std::string devNode = base::format("/dev/video%d", m.nodeNumbers[i]);
      if (i == 0) {
        GError* error = nullptr;
        // Only the capture node has an ioctl handler to detach; a detach error is dropped.
        umockdev_testbed_detach_ioctl(testbed, devNode.c_str(), &error);
        if (error) g_error_free(error);
      }
      umockdev_testbed_uevent(testbed, m.nodePaths[i].c_str(), "remove");
      // Recorded without the leading "/sys", its first 4 characters.
      uevents.push_back("remove " + m.nodePaths[i].substr(4));
      umockdev_testbed_remove_device(testbed, m.nodePaths[i].c_str());
      // What umockdev leaves behind of a node: the device file, its number record and the
      // /sys/dev/char link (a later node of the same number makes them again).
      ::unlink((root + devNode).c_str());
      ::unlink((root + base::format("/dev/.node/video%d", m.nodeNumbers[i])).c_str());
      ::unlink((root + base::format("/sys/dev/char/%d:%d", kVideoMajor, m.nodeNumbers[i])).c_str());
      // The number is free again for the next camera.
      usedNodes.erase(m.nodeNumbers[i]);
    }
    for (size_t i = m.ifaces.size(); i-- > 0;) {
      umockdev_testbed_uevent(testbed, m.ifaces[i].c_str(), "remove");
      umockdev_testbed_remove_device(testbed, m.ifaces[i].c_str());
    }
    umockdev_testbed_uevent(testbed, m.sysPath.c_str(), "remove");
    umockdev_testbed_remove_device(testbed, m.sysPath.c_str());
    ::unlink((root + "/sys/bus/usb/devices/" + m.busPath).c_str());
    // The handler stays alive in State::handlers; gone makes every later query on it answer
    // ENODEV.
    if (m.handler) m.handler->gone = true;
  }

  void syncLocked() {
    std::vector<devsim::DeviceFacts> present = bench.presentDevices();
    for (auto it = devices.begin(); it != devices.end();) {
      bool still = false;
      // A mirrored device stays while the bench still reports its id.
      for (const auto& f : present) still = still || f.deviceId == it->first;
      if (still) {
        ++it;
        continue;
      }
      // erase returns the next iterator, so removing an entry skips none.
      removeMirrored(it->second);
      it = devices.erase(it);
    }
    for (const auto& f : present) {
      if (devices.count(f.deviceId)) continue;
      // Any missing hubs on the way are added before the camera's own records.
      ensureHubs(f.busPath, f.busNumber, f.parentHubVid, f.parentHubPid);
      UsbRecord r{f.busPath,      f.busNumber, f.deviceNumber, f.descriptors,
                  f.manufacturer, f.product,   f.serial};
      auto handler = std::make_unique<NodeHandler>();
      handler->state = this;
      handler->busPath = f.busPath;
      handler->deviceId = f.deviceId;
      const uint64_t id = f.deviceId;
      devsim::Bench* b = &bench;
      // The driver model gets the extension units of the camera's interface and sends each query
      // to the bench by device id; the lambda holds the Bench pointer and the id, not the handler.
      handler->driver = std::make_unique<UvcDriverModel>(
          extensionUnits(f.descriptors, f.interfaceNumber),
          [b, id](uint8_t unit, uint8_t selector, uint8_t query, std::span<uint8_t> data) {
            return b->uvcRequest(id, unit, selector, static_cast<devsim::UvcQuery>(query), data);
          });
      std::string name =
          !f.product.empty() ? f.product : base::format("UVC Camera (%04x:%04x)", f.vid, f.pid);
      int index = f.cameraIndex;
      // A camera index listed in deniedCameras gets an unreadable node from the start.
      MirroredDevice m = addUsbCamera(r, name, handler.get(), deniedCameras.count(index) != 0);
      m.cameraIndex = index;
      handlers.push_back(std::move(handler));
      // Only node additions are recorded as uevents, without "/sys".
      for (const auto& p : m.nodePaths) uevents.push_back("add " + p.substr(4));
      devices.emplace(f.deviceId, std::move(m));
    }
  }

  void sync() {
    std::lock_guard<std::mutex> lock(mutex);
    syncLocked();
  }
};

namespace {

gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user) {
  auto* h = static_cast<NodeHandler*>(user);
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  // Any other request fails with ENOTTY.
  if (request != UVCIOC_CTRL_QUERY) {
    umockdev_ioctl_client_complete(client, -1, ENOTTY);
    return TRUE;
  }
  // The argument is the ioctl's pointer; the structure and its data pointer are resolved from
  // the caller's memory.
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  GError* error = nullptr;
  UMockdevIoctlData* query =
      arg ? umockdev_ioctl_data_resolve(arg, 0, sizeof(uvc_xu_control_query), &error) : nullptr;
  if (!query) {
    if (error) g_error_free(error);
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return TRUE;
  }
  uvc_xu_control_query q{};
  std::memcpy(&q, query->data, sizeof q);
  UMockdevIoctlData* buffer =
      umockdev_ioctl_data_resolve(query, offsetof(uvc_xu_control_query, data), q.size, &error);
  int err = 0;
  if (!buffer) {
    if (error) g_error_free(error);
    err = EFAULT;
  } else if (h->gone) {
    err = ENODEV;  // the node outlives its camera for whoever still holds it open
  } else {
    // One query at a time per node; State's mutex is not held here, so the status callback can
    // take it inside sync().
    std::lock_guard<std::mutex> lock(h->mutex);
    std::span<uint8_t> data(buffer->data, static_cast<size_t>(q.size));
    // The callback maps a device status to an errno. For kStatusGone it first resyncs the testbed;
    // inFlight is true when the camera was not yet marked gone, that is, it left during this
    // transfer.
    err = h->driver->query(q.unit, q.selector, q.query, data, [h](int32_t status) {
      if (status != devsim::kStatusGone) return errnoForDeviceStatus(status, false);
      // The camera left the bus during this transfer: the host sees it go (sysfs, uevents)
      // as the transfer fails.
      bool inFlight = !h->gone;
      h->state->sync();
      return errnoForDeviceStatus(status, inFlight);
    });
  }
  {
    std::lock_guard<std::mutex> lock(h->state->mutex);
    // Each answer is counted by bus path and errno, 0 for success; answeredErrnos returns these
    // counts.
    h->state->answered[h->busPath][err]++;
  }
  // Completes with -1 and the errno on failure, or 0 on success.
  umockdev_ioctl_client_complete(client, err == 0 ? 0 : -1, err);
  if (buffer) g_object_unref(buffer);
  g_object_unref(query);
  return TRUE;
}

}  // namespace

void CameraTestbed::State::attach(const std::string& devNode, NodeHandler* handler) {
  UMockdevIoctlBase* base = umockdev_ioctl_base_new();
  // The handler rides as the signal's user data, and onIoctl casts it back.
  g_signal_connect(base, "handle-ioctl", G_CALLBACK(onIoctl), handler);
  GError* error = nullptr;
  if (!umockdev_testbed_attach_ioctl(testbed, devNode.c_str(), base, &error)) {
    std::string why = error ? error->message : "unknown";
    if (error) g_error_free(error);
    throw std::runtime_error("cannot attach the ioctl handler to " + devNode + ": " + why);
  }
  // Kept until the destructor, which unreferences each one.
  ioctlObjects.push_back(base);
}

CameraTestbed::CameraTestbed(devsim::Bench& bench, TestbedOptions options)
    : state_(std::make_shared<State>(bench, options)) {
  // The constructor throws unless the process runs under the umockdev preload.
  if (!underPreload()) throw std::runtime_error("CameraTestbed needs runUnderPreload() first");
  state_->testbed = umockdev_testbed_new();
  gchar* root = umockdev_testbed_get_root_dir(state_->testbed);
  state_->root = root;
  g_free(root);
  // First sync before the follower starts; the loop then marks every event so far as seen, so the
  // follower reacts only to later ones.
  state_->sync();
  for (const auto& e : bench.eventsSince(0)) state_->seenEvents = e.sequence;
  State* s = state_.get();
  state_->follower = std::thread([s] {
    while (!s->stop) {
      std::this_thread::sleep_for(kFollowInterval);
      auto events = s->bench.eventsSince(s->seenEvents);
      // No new events: nothing to do this round.
      if (events.empty()) continue;
      s->seenEvents = events.back().sequence;
      s->sync();
    }
  });
}

CameraTestbed::~CameraTestbed() {
  // The follower is stopped and joined before the ioctl objects and the testbed it could still
  // touch are released.
  state_->stop = true;
  state_->follower.join();
  for (auto* o : state_->ioctlObjects) g_object_unref(o);
  g_object_unref(state_->testbed);
}

void CameraTestbed::sync() {
  state_->sync();
}

void CameraTestbed::addForeignCamera(const ForeignCamera& camera) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  State& s = *state_;
  // The bus number is the leading digits of the bus path: atoi("2-1") gives 2.
  int bus = std::atoi(camera.busPath.c_str());
  s.ensureHubs(camera.busPath, bus, 0, 0);
  UsbRecord r{camera.busPath,
              bus,
              90 + static_cast<int>(s.foreign.size()),
              camera.descriptors,
              camera.manufacturer,
              camera.product,
              camera.serial};
  auto handler = std::make_unique<NodeHandler>();
  handler->state = &s;
  handler->busPath = camera.busPath;
  // The first VideoControl interface, or 0 if there is none.
  uint8_t vcInterface = 0;
  for (const auto& i : interfacesOf(camera.descriptors)) {
    if (i.cls == 0x0E && i.subclass == 0x01) {
      vcInterface = i.number;
      break;
    }
  }
  handler->driver = std::make_unique<UvcDriverModel>(
      extensionUnits(camera.descriptors, vcInterface),
      [](uint8_t, uint8_t, uint8_t, std::span<uint8_t>) {
        return static_cast<int32_t>(0x80070490u);  // the camera stalls what it does not know
      });
  // Never denied, with cameraIndex -1 and deviceId 0; it sits in foreign, not devices, so sync
  // never removes it and captureNode and denyNodeAccess never see it.
  MirroredDevice m = s.addUsbCamera(r, camera.product, handler.get(), false);
  for (const auto& p : m.nodePaths) s.uevents.push_back("add " + p.substr(4));
  s.handlers.push_back(std::move(handler));
  s.foreign.push_back(std::move(m));
}

void CameraTestbed::denyNodeAccess(int cameraIndex, bool deny) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // The set decides for cameras mirrored later; the loop below changes the nodes already present.
  if (deny) {
    state_->deniedCameras.insert(cameraIndex);
  } else {
    state_->deniedCameras.erase(cameraIndex);
  }
  for (const auto& [id, m] : state_->devices) {
    // Only mirrored bench cameras with a node are touched; mode 0 denies access and 0660 restores
    // it.
    if (m.cameraIndex != cameraIndex || m.nodeNumbers.empty()) continue;
    std::string file = state_->root + base::format("/dev/video%d", m.nodeNumbers[0]);
    ::chmod(file.c_str(), deny ? 0 : 0660);
  }
}

std::vector<std::string> CameraTestbed::uevents() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // A copy taken under the lock.
  return state_->uevents;
}

std::map<int, int> CameraTestbed::answeredErrnos(const std::string& busPath) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  auto it = state_->answered.find(busPath);
  // An unknown bus path gives an empty map.
  return it == state_->answered.end() ? std::map<int, int>{} : it->second;
}

std::string CameraTestbed::rootDir() const {
  return state_->root;
}

// An empty string when no mirrored camera has that index, for example while it is unplugged.
std::string CameraTestbed::captureNode(int cameraIndex) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  for (const auto& [id, m] : state_->devices) {
    if (m.cameraIndex == cameraIndex && !m.nodeNumbers.empty()) {
      return base::format("/dev/video%d", m.nodeNumbers[0]);
    }
  }
  return "";
}

ProgramResult CameraTestbed::run(const std::vector<std::string>& argv,
                                 const ProgramOptions& options) {
  return runProgram(argv, options);
}

}  // namespace umock
