// A scripted platform for the camera library's tests: USB devices and capture nodes as facts,
// and per node a small camera (a register file behind controls 2 and 3, control lengths and
// values, injected failures) that records every request.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "camlib/common/ext_context.h"
#include "camlib/host/backend.h"
#include "camlib/host/guid.h"

namespace fake {
using namespace ::camlib;

// One call as the camera saw it, with a copy of the buffer's contents at call time: a set shows
// the bytes written, and a get shows the buffer as it was passed in.
struct Request {
  uint8_t unit;
  uint8_t selector;
  host::XuQuery query;
  std::vector<uint8_t> data;
};

// State of one simulated camera, shared between the test and every Channel opened on it, so a test
// can plant registers or failures and later read the log.
struct Camera {
  // Only requests addressed to this unit id are answered; cameraDescriptors also puts its
  // extension unit at 4.
  uint8_t unitId = 4;
  // GET_LEN answers by selector: the address control 2 takes two bytes and the data control 3
  // takes one.
  std::map<uint8_t, uint16_t> lengths = {{2, 2}, {3, 1}, {4, 2}, {5, 2}, {14, 4}, {22, 64}};
  std::map<uint8_t, std::vector<uint8_t>> values;  // GET_CUR of other controls
  // Register file reached through selector 2, which sets the address, then selector 3, which reads
  // or writes the byte there; unset addresses read as 0.
  std::map<uint16_t, uint8_t> registers;
  // Keyed by register address: the status a selector-3 read returns instead of the value.
  std::map<uint16_t, LibStatus> registerReadFailures;
  std::map<uint8_t, LibStatus> setFailures;  // by selector
  LibStatus openStatus = S_OK;
  int notReadyAnswers = 0;  // length queries answered "not ready" first
  // Current register address, kept across calls and changed only by a two-byte write to selector
  // 2.
  uint16_t address = 0;
  std::vector<Request> log;

  // Logs every request first, even one for a wrong unit. Any query that is neither GetLen nor
  // SetCur is handled as a read of the current value.
  LibStatus query(uint8_t unit, uint8_t selector, host::XuQuery q, std::span<uint8_t> data,
                  uint16_t* length) {
    log.push_back({unit, selector, q, std::vector<uint8_t>(data.begin(), data.end())});
    if (unit != unitId) return kStatusNotFound;
    if (q == host::XuQuery::GetLen) {
      // Each not-ready answer uses up one count, so a caller must repeat GetLen that many times
      // before a length comes back.
      if (notReadyAnswers > 0) {
        --notReadyAnswers;
        return kStatusNotReady;
      }
      auto it = lengths.find(selector);
      if (it == lengths.end()) return kStatusNotFound;
      *length = it->second;
      return S_OK;
    }
    if (q == host::XuQuery::SetCur) {
      if (auto f = setFailures.find(selector); f != setFailures.end()) return f->second;
      // Little-endian, so {0xFF, 0x20} selects address 0x20FF; writes of any other length leave
      // the address alone.
      if (selector == 2 && data.size() == 2)
        address = static_cast<uint16_t>(data[0] | data[1] << 8);
      // A write to selector 3 stores at the current address; sets on other selectors return S_OK
      // but store nothing.
      if (selector == 3 && data.size() == 1) registers[address] = data[0];
      return S_OK;
    }
    if (selector == 3) {
      if (auto f = registerReadFailures.find(address); f != registerReadFailures.end()) {
        return f->second;
      }
      // Reads fill only data[0], so the buffer must hold at least one byte.
      data[0] = registers.count(address) ? registers[address] : 0;
      return S_OK;
    }
    auto it = values.find(selector);
    if (it == values.end()) return kStatusNotFound;
    // Bytes past the stored value read as zero, and a longer value is cut to fit: 2 stored bytes
    // read into a 4-byte buffer give those 2 bytes followed by two zeros.
    std::fill(data.begin(), data.end(), 0);
    std::copy_n(it->second.begin(), std::min(it->second.size(), data.size()), data.begin());
    return S_OK;
  }
};

// XU channel handed out by Backend::openXu; it forwards each query to the Camera it shares with
// the test.
class Channel final : public host::XuChannel {
 public:
  explicit Channel(std::shared_ptr<Camera> cam) : cam_(std::move(cam)) {}
  LibStatus query(uint8_t unitId, uint8_t selector, host::XuQuery q, std::span<uint8_t> data,
                  uint16_t* length) override {
    return cam_->query(unitId, selector, q, data, length);
  }

 private:
  std::shared_ptr<Camera> cam_;
};

// Platform whose facts are public fields, filled directly or through the add helpers; usbDevices
// and videoNodes copy them out at the time of each call.
class Backend final : public host::Backend {
 public:
  std::vector<host::UsbDeviceFacts> usb;
  std::vector<host::VideoNodeFacts> nodes;
  std::map<std::string, std::shared_ptr<Camera>> cameras;  // by node path
  // When this is not S_OK, usbDevices returns it and leaves the output untouched.
  LibStatus usbStatus = S_OK;
  host::OsVersion os{true, false, 6, 1, 0};
  host::KeyState keys;

  LibStatus usbDevices(std::vector<host::UsbDeviceFacts>& out) override {
    if (usbStatus != S_OK) return usbStatus;
    out = usb;
    return S_OK;
  }
  LibStatus videoNodes(std::vector<host::VideoNodeFacts>& out) override {
    out = nodes;
    return S_OK;
  }
  // An unknown node path gives kStatusDeviceGone and a camera with openStatus set gives that
  // status; otherwise a new Channel is made on the shared Camera.
  LibStatus openXu(const host::VideoNodeFacts& node,
                   std::unique_ptr<host::XuChannel>& out) override {
    auto it = cameras.find(node.nodePath);
    if (it == cameras.end()) return kStatusDeviceGone;
    if (it->second->openStatus != S_OK) return it->second->openStatus;
    out = std::make_unique<Channel>(it->second);
    return S_OK;
  }
  host::OsVersion osVersion() override { return os; }
  host::KeyState keyState() override { return keys; }

  // A root hub has no parent or port, and its bus path is "usb" followed by the bus number, e.g.
  // usb2.
  void addRootHub(int bus) {
    host::UsbDeviceFacts root;
    root.busPath = "usb" + std::to_string(bus);
    root.busNumber = static_cast<uint8_t>(bus);
    root.isHub = true;
    root.descriptors = deviceDescriptor(0x1D6B, 0x0002, 0x0515, 0x0200, 9);
    usb.push_back(root);
  }

  void addHub(const std::string& path, const std::string& parent, uint8_t port,
              uint16_t vid = 0x05E3, uint16_t pid = 0x0608) {
    host::UsbDeviceFacts hub;
    hub.busPath = path;
    hub.parentPath = parent;
    // The bus number is the path's first character read as a digit, so "2-1" gives 2.
    hub.busNumber = static_cast<uint8_t>(path[0] - '0');
    hub.port = port;
    hub.isHub = true;
    hub.descriptors = deviceDescriptor(vid, pid, 0x6060, 0x0200, 9);
    usb.push_back(hub);
  }

  // A camera at `path` on port `port` of `parent`, with its capture node.
  std::shared_ptr<Camera> addCamera(const std::string& path, const std::string& parent,
                                    uint8_t port, uint16_t vid, uint16_t pid, uint16_t bcd,
                                    const host::Guid& unitGuid = kExtensionUnitGuids[0],
                                    uint8_t vcInterface = 0) {
    // Adds the USB entry and its capture node together; the extension unit id in the descriptors
    // is 4, matching Camera's default unitId.
    host::UsbDeviceFacts dev;
    dev.busPath = path;
    dev.parentPath = parent;
    dev.busNumber = static_cast<uint8_t>(path[0] - '0');
    dev.port = port;
    dev.descriptors = cameraDescriptors(vid, pid, bcd, unitGuid, 4, vcInterface);
    // Indexes 1 to 3 match the manufacturer, product and serial string indexes that
    // deviceDescriptor places in its last bytes.
    dev.strings = {{1, "Maker"}, {2, "Cam " + path}, {3, "SN" + path}};
    usb.push_back(dev);
    host::VideoNodeFacts node;
    // Node paths count up in steps of two from the node count, so the first camera gets
    // /dev/video0 and the second /dev/video2.
    node.nodePath = "/dev/video" + std::to_string(nodes.size() * 2);
    node.usbPath = path;
    node.interfaceNumber = vcInterface;
    node.name = "Cam " + path;
    nodes.push_back(node);
    auto cam = std::make_shared<Camera>();
    // Stored under the node path that openXu looks up; the returned pointer lets the test script
    // this camera.
    cameras[node.nodePath] = cam;
    return cam;
  }

  static std::vector<uint8_t> deviceDescriptor(uint16_t vid, uint16_t pid, uint16_t bcd,
                                               uint16_t bcdUsb, uint8_t cls) {
    // An 18-byte USB device descriptor: putLe16 writes bcdUSB at offset 2, idVendor at 8,
    // idProduct at 10 and bcdDevice at 12, and cls fills bDeviceClass at 4.
    std::vector<uint8_t> d = {18, 1, 0, 0, cls, 0, 0, 64, 0, 0, 0, 0, 0, 0, 1, 2, 3, 1};
    base::putLe16(&d[2], bcdUsb);
    base::putLe16(&d[8], vid);
    base::putLe16(&d[10], pid);
    base::putLe16(&d[12], bcd);
    return d;
  }

  // Device descriptor and a configuration with one UVC function: camera terminal 1, processing
  // unit 2, extension unit `unitId`, streaming output terminal 5, and a streaming interface.
  static std::vector<uint8_t> cameraDescriptors(uint16_t vid, uint16_t pid, uint16_t bcd,
                                                const host::Guid& unitGuid, uint8_t unitId,
                                                uint8_t vcInterface) {
    std::vector<uint8_t> d = deviceDescriptor(vid, pid, bcd, 0x0200, 0xEF);
    // Configuration header whose wTotalLength, bytes 2 and 3, is patched once every descriptor has
    // been appended.
    std::vector<uint8_t> c = {9, 2, 0, 0, 2, 1, 0, 0x80, 250};
    auto add = [&](std::vector<uint8_t> x) { c.insert(c.end(), x.begin(), x.end()); };
    add({8, 0x0B, vcInterface, 2, 0x0E, 3, 0, 0});                          // interface association
    add({9, 4, vcInterface, 0, 1, 0x0E, 1, 0, 0});                          // VideoControl
    add({13, 0x24, 1, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 1, 1});                 // header
    add({18, 0x24, 2, 1, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0});  // camera terminal
    add({11, 0x24, 5, 2, 1, 0, 0, 2, 0, 0, 0});                             // processing unit
    // 27 bytes in all: four header bytes, the 16-byte GUID, then the seven bytes added below.
    std::vector<uint8_t> xu = {27, 0x24, 6, unitId};
    auto g = unitGuid.bytes();
    xu.insert(xu.end(), g.begin(), g.end());
    // The bitmap bytes 0xFF 0xFF set all sixteen bits.
    xu.insert(xu.end(), {24, 1, 2, 2, 0xFF, 0xFF, 0});  // controls, source, bitmap, string
    add(xu);
    // The output terminal takes its input from the extension unit, so the chain runs camera
    // terminal 1, processing unit 2, extension unit, output terminal 5.
    add({9, 0x24, 3, 5, 0x01, 0x01, 0, unitId, 0});                           // output terminal
    add({7, 5, 0x83, 3, 16, 0, 6});                                           // interrupt endpoint
    // The streaming interface uses the interface number right after the VideoControl one.
    add({9, 4, static_cast<uint8_t>(vcInterface + 1), 0, 0, 0x0E, 2, 0, 0});  // VideoStreaming
    // With the parts above, the finished configuration is 120 bytes.
    base::putLe16(&c[2], static_cast<uint16_t>(c.size()));
    d.insert(d.end(), c.begin(), c.end());
    return d;
  }
};

}  // namespace fake
