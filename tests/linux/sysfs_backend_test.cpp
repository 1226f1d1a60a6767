// The Linux platform on sysfs trees built from real camera descriptors: which nodes and USB
// devices it reports, and what the shared layers above it (kernel-streaming shape, device
// database, camera matching, hub port search) make of them.
#include <gtest/gtest.h>

#include <cstring>

#include "base/strings.h"
#include "camlib/camera.h"
#include "camlib/common/ext_context.h"
#include "camlib/host/device_database.h"
#include "camlib/host/ks_adapter.h"
#include "camlib/host/linux/linux_backend.h"
#include "camlib/host/linux/sysfs_usb.h"
#include "camlib/host/windows_facts.h"
#include "camlib/usb_hub_port.h"
#include "tests/host/fake_backend.h"
#include "tests/linux/fake_device_io.h"
#include "tests/linux/sysfs_fixture.h"

using namespace camlib;

namespace {

using fixture::SysfsTree;

// Two controllers: a Logitech C270 behind an external hub, the camera with two UVC functions
// and the truncated capture on root ports of bus 1, a Canyon camera on bus 2, a platform
// camera, and a node whose device has gone.
struct Bench {
  // Members are built in declaration order, so the tree and the fake io exist before the backend
  // is built from the tree's root, the "/dev" node folder and &io.
  SysfsTree tree;
  fixture::FakeDeviceIo io;
  host::LinuxBackend backend{{tree.root(), "/dev", &io}};

  Bench() {
    // Hubs come before the devices beneath them, because a device's folder is nested inside its
    // parent's folder.
    tree.addRootHub(1);
    tree.addRootHub(2);
    tree.addHub("1-1");
    // Empty manufacturer and product strings write no attribute files, so only the serial file
    // exists for the C270.
    tree.addDevice("1-1.2", SysfsTree::capture("logitech_c270"), {"", "", "2C9E8A70"});
    tree.addVideoNode(0, "1-1.2", 0, 0, "UVC Camera (046d:0825)");
    // Index 1 marks the second node of the same interface. Such nodes never appear in the node
    // list that CaptureNodesOnePerFunctionInNodeOrder expects.
    tree.addVideoNode(1, "1-1.2", 0, 1, "UVC Camera (046d:0825)");
    tree.addDevice("1-3", SysfsTree::capture("customer_dual"), {"Maker", "Dual Cam", "0001"});
    tree.addVideoNode(2, "1-3", 0, 0, "Dual Cam: front");
    tree.addVideoNode(3, "1-3", 0, 1, "Dual Cam: front");
    tree.addVideoNode(4, "1-3", 2, 0, "Dual Cam: rear");
    tree.addVideoNode(5, "1-3", 2, 1, "Dual Cam: rear");
    tree.addDevice("1-4", SysfsTree::capture("customer"), {"Maker", "Cut", ""});
    tree.addVideoNode(6, "1-4", 0, 0, "Cut");
    // This node has no USB parent, so its expected usbPath is empty.
    tree.addPlatformVideoNode(7, "vivid.0", "vivid");
    // Node 8's device link dangles, so this node is missing from every list below.
    tree.addBrokenVideoNode(8);
    tree.addDevice("2-1", SysfsTree::capture("canyon_cne_cwc2"),
                   {"Sonix Technology Co., Ltd.", "USB 2.0 Camera", ""});
    tree.addVideoNode(10, "2-1", 0, 0, "USB 2.0 Camera");
    tree.addVideoNode(11, "2-1", 0, 1, "USB 2.0 Camera");
  }

  // The lookup clears usbCache and lists the devices again on each call. The returned reference
  // points into usbCache and stays valid only until the next call.
  const host::UsbDeviceFacts& usb(const std::string& path) {
    usbCache.clear();
    EXPECT_EQ(backend.usbDevices(usbCache), S_OK);
    for (const auto& d : usbCache) {
      if (d.busPath == path) return d;
    }
    ADD_FAILURE() << "no USB device " << path;
    return usbCache.front();
  }
  std::vector<host::UsbDeviceFacts> usbCache;
};

// Eleven nodes are added: 0–8, 10 and 11. Nodes 1, 3, 5 and 11 have index 1, and node 8 is broken.
// That leaves the six below, in node-number order.
TEST(LinuxSysfs, CaptureNodesOnePerFunctionInNodeOrder) {
  Bench b;
  std::vector<host::VideoNodeFacts> nodes;
  ASSERT_EQ(b.backend.videoNodes(nodes), S_OK);
  struct Expected {
    const char* node;
    const char* usb;
    uint8_t iface;
    const char* name;
  };
  const Expected expected[] = {
      {"/dev/video0", "1-1.2", 0, "UVC Camera (046d:0825)"},
      {"/dev/video2", "1-3", 0, "Dual Cam: front"},
      {"/dev/video4", "1-3", 2, "Dual Cam: rear"},
      {"/dev/video6", "1-4", 0, "Cut"},
      {"/dev/video7", "", 0, "vivid"},
      {"/dev/video10", "2-1", 0, "USB 2.0 Camera"},
  };
  ASSERT_EQ(nodes.size(), std::size(expected));
  for (size_t i = 0; i < nodes.size(); ++i) {
    SCOPED_TRACE(expected[i].node);
    EXPECT_EQ(nodes[i].nodePath, expected[i].node);
    EXPECT_EQ(nodes[i].usbPath, expected[i].usb);
    EXPECT_EQ(nodes[i].interfaceNumber, expected[i].iface);
    EXPECT_EQ(nodes[i].name, expected[i].name);
    EXPECT_EQ(nodes[i].nameStatus, S_OK);
  }
}

// Without an index attribute the backend compares node numbers. Here video1 wins over video3
// although video3 was added first.
TEST(LinuxSysfs, CaptureNodeChoiceWithoutIndexOrName) {
  SysfsTree tree;
  tree.addRootHub(1);
  tree.addDevice("1-1", SysfsTree::capture("elp_h264"), {"ELP", "H264 USB Camera", ""});
  // A driver without the index attribute: the lower node number is the capture node. No name
  // attribute: the USB product string names it.
  tree.addVideoNode(3, "1-1", 0, -1, "");
  tree.addVideoNode(1, "1-1", 0, -1, "");
  // elp_h265 gets no strings, so video9 has neither a name attribute nor a product string to fall
  // back on.
  tree.addDevice("1-2", SysfsTree::capture("elp_h265"));
  tree.addVideoNode(5, "1-2", 0, 1, "meta");  // registered before its capture node
  tree.addVideoNode(9, "1-2", 0, 0, "");      // no name and no product string
  // The listing succeeds here with a null io pointer. Nodes are reported under "/devroot", not
  // "/dev".
  host::LinuxBackend backend({tree.root(), "/devroot", nullptr});
  std::vector<host::VideoNodeFacts> nodes;
  ASSERT_EQ(backend.videoNodes(nodes), S_OK);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].nodePath, "/devroot/video1");
  EXPECT_EQ(nodes[0].name, "H264 USB Camera");
  EXPECT_EQ(nodes[0].nameStatus, S_OK);
  EXPECT_EQ(nodes[1].nodePath, "/devroot/video9");
  EXPECT_EQ(nodes[1].nameStatus, kStatusNotFound);
}

// Both output vectors start with one element, so the checks below show that each call clears its
// output.
TEST(LinuxSysfs, MissingTreeIsASystemWithoutDevices) {
  host::LinuxBackend backend({"/nonexistent/sysfs", "/dev", nullptr});
  std::vector<host::UsbDeviceFacts> usb{{}};
  std::vector<host::VideoNodeFacts> nodes{{}};
  EXPECT_EQ(backend.usbDevices(usb), S_OK);
  EXPECT_EQ(backend.videoNodes(nodes), S_OK);
  EXPECT_TRUE(usb.empty());
  EXPECT_TRUE(nodes.empty());
  std::vector<std::shared_ptr<host::VideoFilter>> filters;
  // An empty system makes enumeration return kLibYes rather than S_OK.
  EXPECT_EQ(host::enumerateVideoInputDevices(backend, filters), kLibYes);
}

// Devices are listed bus by bus, each root hub before the devices behind it. The strings map is
// keyed by the string index each field has in the device descriptor. A root hub's serial file is
// written but dropped, because hubDescriptors gives the serial index 0.
TEST(LinuxSysfs, UsbDevicesWithPositionDescriptorsAndStrings) {
  Bench b;
  std::vector<host::UsbDeviceFacts> usb;
  ASSERT_EQ(b.backend.usbDevices(usb), S_OK);
  struct Expected {
    const char* path;
    const char* parent;
    uint8_t bus, port;
    bool hub;
    std::map<uint8_t, std::string> strings;
  };
  const std::vector<Expected> expected = {
      {"usb1", "", 1, 0, true, {{1, "Linux xHCI Host Controller"}, {2, "xHCI Host Controller"}}},
      {"1-1", "usb1", 1, 1, true, {{2, "USB2.0 Hub"}}},
      {"1-1.2", "1-1", 1, 2, false, {{2, "2C9E8A70"}}},  // only a serial string
      {"1-3", "usb1", 1, 3, false, {{1, "Maker"}, {2, "Dual Cam"}, {3, "0001"}}},
      {"1-4", "usb1", 1, 4, false, {{1, "Maker"}, {2, "Cut"}}},
      {"usb2", "", 2, 0, true, {{1, "Linux xHCI Host Controller"}, {2, "xHCI Host Controller"}}},
      // Manufacturer and product indices are swapped in this camera's descriptor.
      {"2-1", "usb2", 2, 1, false, {{2, "Sonix Technology Co., Ltd."}, {1, "USB 2.0 Camera"}}},
  };
  ASSERT_EQ(usb.size(), expected.size());
  for (size_t i = 0; i < usb.size(); ++i) {
    SCOPED_TRACE(expected[i].path);
    EXPECT_EQ(usb[i].busPath, expected[i].path);
    EXPECT_EQ(usb[i].parentPath, expected[i].parent);
    EXPECT_EQ(usb[i].busNumber, expected[i].bus);
    EXPECT_EQ(usb[i].port, expected[i].port);
    EXPECT_EQ(usb[i].isHub, expected[i].hub);
    EXPECT_EQ(usb[i].strings, expected[i].strings);
  }
  // descriptors holds the raw descriptor file bytes unchanged.
  EXPECT_EQ(b.usb("1-1.2").descriptors, SysfsTree::capture("logitech_c270"));
  EXPECT_EQ(b.usb("1-4").descriptors, SysfsTree::capture("customer"));
}

// The rejected names cover an interface (colon), bus 0, port 0, port 256 (above a uint8_t), an
// empty port, a non-numeric port and entries without a dash.
TEST(LinuxSysfs, DeviceNamesThatAreNotUsbDevicesAreIgnored) {
  const char* rejected[] = {"1-2:1.0", "usb",   "usb0",   "usbx", "1-",    "-1",
                            "1-0",     "1-256", "1-2..3", "0-1",  "1-2.x", "port1"};
  for (const char* name : rejected) {
    EXPECT_FALSE(host::parseUsbDeviceName(name)) << name;
  }
  auto pos = host::parseUsbDeviceName("3-1.4.2");
  ASSERT_TRUE(pos);
  EXPECT_EQ(pos->bus, 3);
  EXPECT_EQ(pos->ports, (std::vector<uint8_t>{1, 4, 2}));
  // parentName drops the last port. With a single port left it names the root hub, as in "3-1" →
  // "usb3".
  EXPECT_EQ(pos->parentName(), "3-1.4");
  EXPECT_EQ(host::parseUsbDeviceName("3-1")->parentName(), "usb3");

  // Interfaces and stray entries in the bus folder are not listed; neither do port 2 and
  // port 10 sort as text.
  SysfsTree tree;
  tree.addRootHub(1);
  tree.addDevice("1-10", SysfsTree::capture("trust_webcam"));
  tree.addDevice("1-2", SysfsTree::capture("anker_powerconf_c200"));
  tree.writeFile("bus/usb/devices/1-2:1.0/bInterfaceNumber", "00\n");
  tree.writeFile("bus/usb/devices/usbmon/x", "");
  host::LinuxBackend backend({tree.root(), "/dev", nullptr});
  std::vector<host::UsbDeviceFacts> usb;
  ASSERT_EQ(backend.usbDevices(usb), S_OK);
  // The three devices are usb1, 1-2 and 1-10. Neither 1-2:1.0 nor usbmon is listed, and ports
  // compare as numbers, so 1-10 sorts after 1-2 even though it was added first.
  ASSERT_EQ(usb.size(), 3u);
  EXPECT_EQ(usb[1].busPath, "1-2");
  EXPECT_EQ(usb[2].busPath, "1-10");
}

TEST(LinuxSysfs, UnreadableDescriptorsGiveADeviceWithoutIdentity) {
  SysfsTree tree;
  tree.addRootHub(1);
  // With a descriptor shorter than 18 bytes, addDevice writes no idVendor, idProduct, bcdDevice or
  // bDeviceClass. The lines below add the product and class attributes by hand.
  tree.addDevice("1-1", {18, 1, 0});  // cut short
  tree.writeFile(tree.deviceDir("1-1") + "/product", "Odd\n");
  tree.writeFile(tree.deviceDir("1-1") + "/bDeviceClass", "09\n");
  host::LinuxBackend backend({tree.root(), "/dev", nullptr});
  std::vector<host::UsbDeviceFacts> usb;
  ASSERT_EQ(backend.usbDevices(usb), S_OK);
  ASSERT_EQ(usb.size(), 2u);
  EXPECT_TRUE(usb[1].strings.empty());  // no descriptor says which index the text has
  EXPECT_TRUE(usb[1].isHub);            // the class attribute still tells a hub
  EXPECT_EQ(host::usbIdentity(usb[1]).vid, 0);
  std::vector<host::DeviceRecord> records;
  EXPECT_EQ(host::presentDevices(backend, host::kImagingDeviceClass, records), S_OK);
  // The device has no video node and no vendor id, so no imaging record appears.
  EXPECT_TRUE(records.empty());
}

// There is one filter per listed node, in the same order as videoNodes. filters[3] is the
// truncated capture and filters[4] the platform node.
TEST(LinuxSysfs, FiltersTopologyAndDevicePaths) {
  Bench b;
  std::vector<std::shared_ptr<host::VideoFilter>> filters;
  ASSERT_EQ(host::enumerateVideoInputDevices(b.backend, filters), S_OK);
  ASSERT_EQ(filters.size(), 6u);

  // Device paths have the kernel-streaming shape, with vid, pid and mi_ in lower-case hex;
  // functionDevicePath builds the same string from the USB facts.
  EXPECT_TRUE(base::startsWith(filters[0]->devicePath(), "\\\\?\\usb#vid_046d&pid_0825&mi_00#6&"))
      << filters[0]->devicePath();
  EXPECT_EQ(filters[0]->devicePath(), host::functionDevicePath(b.usb("1-1.2"), 0));
  // The two functions of one camera are two filters with their own paths and topologies.
  EXPECT_TRUE(base::startsWith(filters[1]->devicePath(), "\\\\?\\usb#vid_2207&pid_0018&mi_00#"));
  EXPECT_TRUE(base::startsWith(filters[2]->devicePath(), "\\\\?\\usb#vid_2207&pid_0018&mi_02#"));
  EXPECT_TRUE(base::startsWith(filters[4]->devicePath(), "\\\\?\\root#"));
  EXPECT_TRUE(base::startsWith(filters[5]->devicePath(), "\\\\?\\usb#vid_0c45&pid_6340&mi_00#"));

  // The lambda collects the indexes of extension-unit nodes. If the filter has no topology it
  // returns an empty list.
  auto deviceSpecificNodes = [](host::VideoFilter& f) {
    std::shared_ptr<host::KsTopology> topo;
    std::vector<uint32_t> out;
    if (f.queryTopology(topo) != S_OK) return out;
    uint32_t count = 0;
    EXPECT_EQ(topo->numNodes(&count), S_OK);
    for (uint32_t i = 0; i < count; ++i) {
      host::Guid type;
      EXPECT_EQ(topo->nodeType(i, &type), S_OK);
      if (type == host::kNodeTypeDevSpecific) out.push_back(i);
    }
    return out;
  };
  EXPECT_EQ(deviceSpecificNodes(*filters[0]).size(), 4u);  // C270: units 3, 4, 6, 7
  EXPECT_EQ(deviceSpecificNodes(*filters[1]).size(), 1u);
  EXPECT_EQ(deviceSpecificNodes(*filters[2]).size(), 1u);
  EXPECT_EQ(deviceSpecificNodes(*filters[5]).size(), 1u);
  // The truncated capture is rejected: its filter has no topology, so it is never opened.
  std::shared_ptr<host::KsTopology> topo;
  EXPECT_EQ(filters[3]->queryTopology(topo), E_NOINTERFACE);
}

TEST(LinuxSysfs, DeviceDatabaseAndCameraMatching) {
  Bench b;
  std::vector<host::DeviceRecord> records;
  // Only USB capture functions with readable descriptors become imaging records. The platform node
  // and the truncated capture are left out, which gives four.
  ASSERT_EQ(host::presentDevices(b.backend, host::kImagingDeviceClass, records), S_OK);
  // C270, both functions of the dual camera, Canyon; not the truncated capture.
  ASSERT_EQ(records.size(), 4u);
  // Hardware ids use upper-case hex, and REV is taken from bcdDevice.
  EXPECT_EQ(records[0].hardwareIds[0], "USB\\VID_046D&PID_0825&REV_0012&MI_00");
  EXPECT_EQ(records[0].location, "Port_#0002.Hub_#0001");
  EXPECT_EQ(records[0].friendlyName, "UVC Camera (046d:0825)");
  EXPECT_EQ(records[0].grandparentInstanceId, host::deviceInstanceId(b.usb("1-1")));
  // The C270's grandparent is the external hub 1-1, whose ids come from addHub: 05E3/0608.
  EXPECT_TRUE(base::startsWith(records[0].grandparentInstanceId, "USB\\VID_05E3&PID_0608\\5&"));
  EXPECT_EQ(records[1].hardwareIds[0], "USB\\VID_2207&PID_0018&REV_0310&MI_00");
  EXPECT_EQ(records[2].hardwareIds[0], "USB\\VID_2207&PID_0018&REV_0310&MI_02");
  EXPECT_EQ(records[2].friendlyName, "Dual Cam: rear");
  EXPECT_NE(records[1].instanceId, records[2].instanceId);
  // The Canyon sits on a root-hub port, so its grandparent is the bus 2 root hub.
  EXPECT_TRUE(base::startsWith(records[3].grandparentInstanceId, "USB\\ROOT_HUB20\\4&"));

  // The matching rules of the library find each function's facts from its device path.
  host::ScopedBackend scoped(b.backend);
  struct Case {
    size_t filter;
    uint16_t vid, pid, bcd;
    uint8_t iface, port;
    const char* hub;
  };
  const Case cases[] = {
      {0, 0x046D, 0x0825, 0x0012, 0, 2, "1-1"},
      {1, 0x2207, 0x0018, 0x0310, 0, 3, "usb1"},
      {2, 0x2207, 0x0018, 0x0310, 2, 1, "usb1"},  // port 3 less the interface number 2
      {5, 0x0C45, 0x6340, 0x0000, 0, 1, "usb2"},
  };
  std::vector<std::shared_ptr<host::VideoFilter>> filters;
  ASSERT_EQ(host::enumerateVideoInputDevices(b.backend, filters), S_OK);
  for (const auto& c : cases) {
    SCOPED_TRACE(filters[c.filter]->devicePath());
    DeviceOSInfo info;
    ASSERT_EQ(
        Get_information_OS_By_DevicePath(&info, filters[c.filter]->devicePath().c_str(), nullptr),
        S_OK);
    EXPECT_EQ(info.vid, c.vid);
    EXPECT_EQ(info.pid, c.pid);
    EXPECT_EQ(info.bcd, c.bcd);
    EXPECT_EQ(info.interface, c.iface);
    EXPECT_EQ(info.port, c.port);
    // Hub ids are compared case-insensitively.
    EXPECT_TRUE(base::iequals(info.hubId, host::deviceInstanceId(b.usb(c.hub)))) << info.hubId;
  }
}

TEST(LinuxSysfs, HubPortSearchFindsTheCameraWithTheVendorUnit) {
  Bench b;
  // A camera with the vendor unit behind the external hub, beside the C270.
  auto vendor =
      fake::Backend::cameraDescriptors(0x0C46, 0x1234, 0x0101, kExtensionUnitGuids[1], 4, 0);
  b.tree.addDevice("1-1.3", vendor, {"Maker", "Vendor Cam", "SN42"});
  b.tree.addVideoNode(12, "1-1.3", 0, 0, "Vendor Cam");
  host::ScopedBackend scoped(b.backend);
  // The hub id is lower-cased before the search, so the search must accept it in that form.
  std::string hubId = base::toLower(host::deviceInstanceId(b.usb("1-1")));

  struct Case {
    int port;
    const char* hub;
    uint16_t vid, pid;
    bool found;
  };
  // A vid and pid of 0 match any camera on the port, while a nonzero pair must match exactly.
  // Every search returns S_OK; a miss shows only in the outputs.
  const Case cases[] = {
      {3, hubId.c_str(), 0, 0, true},
      {3, hubId.c_str(), 0x0C46, 0x1234, true},
      {3, hubId.c_str(), 0x0C46, 0x9999, false},
      {2, hubId.c_str(), 0, 0, false},  // the C270 carries no vendor unit
      {3, "usb\\vid_05e3&pid_0608\\5&00000000&0&1", 0, 0, false},  // another hub
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.port << " " << c.hub << " " << c.pid);
    // The outputs start non-zero and "x", so a miss must reset vid to 0 and product to an empty
    // string.
    uint16_t vid = 1, pid = 1, bcd = 1;
    char manufacturer[33] = "x", product[33] = "x", serial[33] = "x";
    uint8_t descriptor[18] = {};
    char hubOut[256] = {};
    int32_t portOut = 0;
    ASSERT_EQ(FindDeviceOnHubPort(c.port, c.vid, c.pid, c.hub, &vid, &pid, &bcd, manufacturer,
                                  product, serial, descriptor, hubOut, &portOut),
              S_OK);
    if (c.found) {
      EXPECT_EQ(vid, 0x0C46);
      EXPECT_EQ(pid, 0x1234);
      EXPECT_EQ(bcd, 0x0101);
      EXPECT_STREQ(manufacturer, "Maker");
      EXPECT_STREQ(product, "Vendor Cam");
      EXPECT_STREQ(serial, "SN42");
      EXPECT_EQ(0, std::memcmp(descriptor, vendor.data(), 18));
    } else {
      EXPECT_EQ(vid, 0);
      EXPECT_STREQ(product, "");
    }
  }
}

TEST(LinuxSysfs, OsVersionFromKernelRelease) {
  struct Case {
    const char* release;
    bool available;
    uint32_t major, minor, build;
  };
  const Case cases[] = {
      {"6.1.0-13-amd64", true, 6, 1, 0},
      {"5.15.133.1-microsoft-standard-WSL2", true, 5, 15, 133},
      {"4.19", true, 4, 19, 0},
      {"6", true, 6, 0, 0},
      {"", false, 0, 0, 0},
      {"x.1", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.release);
    host::OsVersion v = host::osVersionFromRelease(c.release);
    EXPECT_EQ(v.available, c.available);
    EXPECT_FALSE(v.windows);
    EXPECT_EQ(v.major, c.major);
    EXPECT_EQ(v.minor, c.minor);
    EXPECT_EQ(v.build, c.build);
  }
}

}  // namespace
