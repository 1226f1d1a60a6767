/*
 * Tests the Windows-style adapter over a fake backend. Video input filters are enumerated from the
 * backend's USB facts and capture nodes, and each filter's KS topology is built from the parsed
 * descriptors. KS property calls on the extension unit reach the fake camera as XU queries. The
 * fixture adds one root hub and one camera at 1-3 and keeps the single filter that enumeration
 * returns. Further tests cover broken descriptors, an empty system and a virtual camera. The rest
 * check the device path, instance ID, hardware ID and device records derived from the same facts.
 */
#include "camlib/host/ks_adapter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "base/strings.h"
#include "camlib/host/device_database.h"
#include "camlib/host/windows_facts.h"
#include "tests/host/fake_backend.h"

using namespace camlib;

namespace {

// Flag words for reads and writes; the case using flags 1 expects kStatusNotSupported instead.
constexpr uint32_t kGet = 0x10000001;
constexpr uint32_t kSet = 0x10000002;

struct AdapterTest : ::testing::Test {
  fake::Backend backend;
  std::shared_ptr<fake::Camera> cam;
  std::shared_ptr<host::VideoFilter> filter;

  void SetUp() override {
    backend.addRootHub(1);
    // cam is shared with the filter's channel, so its log and registers show what the adapter
    // sent.
    cam = backend.addCamera("1-3", "usb1", 3, 0x2E7B, 0x0B19, 0x0100);
    std::vector<std::shared_ptr<host::VideoFilter>> filters;
    ASSERT_EQ(host::enumerateVideoInputDevices(backend, filters), S_OK);
    ASSERT_EQ(filters.size(), 1u);
    filter = filters[0];
  }
};

TEST_F(AdapterTest, TopologyListsUnitsAndTerminalsWithoutStreamingTerminal) {
  std::shared_ptr<host::KsTopology> topo;
  ASSERT_EQ(filter->queryTopology(topo), S_OK);
  uint32_t n = 0;
  ASSERT_EQ(topo->numNodes(&n), S_OK);
  ASSERT_EQ(n, 3u);  // camera terminal, processing unit, extension unit
  std::vector<host::Guid> types(n);
  for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(topo->nodeType(i, &types[i]), S_OK);
  EXPECT_EQ(types[0], host::kNodeTypeVideoCameraTerminal);
  EXPECT_EQ(types[1], host::kNodeTypeVideoProcessing);
  // The extension unit is the device-specific node at index 2, the index that properties use as
  // NodeId.
  EXPECT_EQ(types[2], host::kNodeTypeDevSpecific);
  host::Guid g;
  EXPECT_NE(topo->nodeType(3, &g), S_OK);
}

TEST_F(AdapterTest, PropertiesReachTheUnitByGuidAndNode) {
  std::shared_ptr<host::KsControl> ctl;
  ASSERT_EQ(filter->queryControl(ctl), S_OK);
  host::KSP_NODE p;
  p.Set = kExtensionUnitGuids[0];
  p.NodeId = 2;
  p.Id = 2;
  p.Flags = kGet;
  uint32_t returned = 0;
  // With no buffer, the call reports the size it needs: kStatusMoreData and 2, which is the fake
  // camera's GET_LEN answer for selector 2.
  EXPECT_EQ(ctl->property(p, 32, nullptr, 0, &returned), kStatusMoreData);
  EXPECT_EQ(returned, 2u);

  // Written little-endian into the fake camera's address as 0x20FF, where the register planted
  // next is then read back through selector 3.
  uint8_t address[2] = {0xFF, 0x20};
  p.Flags = kSet;
  EXPECT_EQ(ctl->property(p, 32, address, 2, &returned), S_OK);
  cam->registers[0x20FF] = 0x8A;
  uint8_t value = 0;
  p.Id = 3;
  p.Flags = kGet;
  EXPECT_EQ(ctl->property(p, 32, &value, 1, &returned), S_OK);
  EXPECT_EQ(value, 0x8A);
  // The three calls put three requests on the camera, and the address write is the second.
  ASSERT_EQ(cam->log.size(), 3u);
  EXPECT_EQ(cam->log[1].unit, 4);  // the unit's own id, not the node index
  EXPECT_EQ(cam->log[1].query, host::XuQuery::SetCur);
  EXPECT_EQ(cam->log[1].data, (std::vector<uint8_t>{0xFF, 0x20}));

  struct Case {
    const char* what;
    host::Guid set;
    uint32_t node;
    uint32_t flags;
    LibStatus expected;
  };
  // Only the unit's own GUID at its own node is routed; a node index past the three nodes gives a
  // different status from a node of the wrong kind.
  const Case cases[] = {
      {"other GUID", kExtensionUnitGuids[1], 2, kGet, host::kStatusSetNotFound},
      {"node that is no extension unit", kExtensionUnitGuids[0], 1, kGet, host::kStatusSetNotFound},
      {"node past the list", kExtensionUnitGuids[0], 9, kGet, kStatusNotFound},
      {"flags without topology", kExtensionUnitGuids[0], 2, 1, host::kStatusNotSupported},
  };
  for (const auto& c : cases) {
    host::KSP_NODE q = p;
    q.Set = c.set;
    q.NodeId = c.node;
    q.Flags = c.flags;
    EXPECT_EQ(ctl->property(q, 32, &value, 1, &returned), c.expected) << c.what;
  }
  // The second argument is accepted at 32 and refused at 16.
  EXPECT_EQ(ctl->property(p, 16, &value, 1, &returned), E_INVALIDARG);
}

TEST_F(AdapterTest, BrokenDescriptorsGiveNoTopologyAndNoCrash) {
  // usb[1] is the camera; cutting it to 60 bytes keeps the device descriptor but leaves the
  // configuration far short of its 120-byte wTotalLength.
  backend.usb[1].descriptors.resize(60);  // truncated configuration
  std::vector<std::shared_ptr<host::VideoFilter>> filters;
  ASSERT_EQ(host::enumerateVideoInputDevices(backend, filters), S_OK);
  std::shared_ptr<host::KsTopology> topo;
  // Enumeration still succeeds, but the filter offers no topology and leaves the pointer null.
  EXPECT_EQ(filters[0]->queryTopology(topo), E_NOINTERFACE);
  EXPECT_EQ(topo, nullptr);
}

TEST(VideoInputDevices, EmptySystemAnswersOneAndVirtualCamerasHaveNoUsbPath) {
  fake::Backend backend;
  std::vector<std::shared_ptr<host::VideoFilter>> filters;
  // With no nodes at all, enumeration answers kLibYes instead of S_OK.
  EXPECT_EQ(host::enumerateVideoInputDevices(backend, filters), kLibYes);
  // A node with an empty USB path gets a device path under root and has no topology.
  backend.nodes.push_back({"/dev/video9", "", 0, "Loopback", S_OK});
  ASSERT_EQ(host::enumerateVideoInputDevices(backend, filters), S_OK);
  EXPECT_EQ(filters[0]->devicePath().substr(0, 9), "\\\\?\\root#");
  std::shared_ptr<host::KsTopology> topo;
  EXPECT_NE(filters[0]->queryTopology(topo), S_OK);
}

TEST(WindowsFacts, ShapesAreStableAndTiedTogether) {
  fake::Backend backend;
  backend.addRootHub(2);
  backend.addHub("2-1", "usb2", 1);
  backend.addCamera("2-1.4", "2-1", 4, 0x046D, 0x0825, 0x0012, kExtensionUnitGuids[0], 2);
  // usb[0] is the root hub, usb[1] the hub and usb[2] the camera, in the order they were added.
  const auto& cam = backend.usb[2];

  // Interface number 2 shows up as mi_02 or MI_02 in every derived string.
  std::string path = host::functionDevicePath(cam, 2);
  std::string instance = host::functionInstanceId(cam, 2);
  EXPECT_TRUE(base::startsWith(path, "\\\\?\\usb#vid_046d&pid_0825&mi_02#6&")) << path;
  EXPECT_TRUE(base::endsWith(path, "#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global")) << path;
  EXPECT_TRUE(base::startsWith(instance, "USB\\VID_046D&PID_0825&MI_02\\6&")) << instance;
  EXPECT_TRUE(base::endsWith(instance, "&0&0002")) << instance;
  EXPECT_EQ(host::functionHardwareIds(cam, 2)[0], "USB\\VID_046D&PID_0825&REV_0012&MI_02");
  EXPECT_EQ(host::functionDevicePath(cam, 2), path);  // stable

  // Another place on the tree gives another instance part.
  auto moved = cam;
  // Only the bus path changes, so a different instance ID can come only from the position in the
  // tree.
  moved.busPath = "2-1.3";
  EXPECT_NE(host::functionInstanceId(moved, 2), instance);

  // The database ties the function to its hub; the hub's name carries the hub's instance ID.
  std::vector<host::DeviceRecord> records;
  ASSERT_EQ(host::presentDevices(backend, host::kImagingDeviceClass, records), S_OK);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].instanceId, instance);
  // The low byte of busAddress is the camera's port, 4.
  EXPECT_EQ(records[0].busAddress & 0xFF, 4u);
  EXPECT_EQ(records[0].location, "Port_#0004.Hub_#0002");
  EXPECT_EQ(records[0].friendlyName, "Cam 2-1.4");
  std::string hubId = records[0].grandparentInstanceId;
  // The grandparent instance ID must equal the hub's own, derived from usb[1] alone.
  EXPECT_EQ(hubId, host::deviceInstanceId(backend.usb[1]));
  std::string hubName = host::hubInterfaceName(backend.usb[1]);
  std::string lowered;
  // The hub interface name is lowercased with each '#' turned into '\\', so the lowercased
  // instance ID can be searched for inside it.
  for (char c : hubName) lowered += c == '#' ? '\\' : static_cast<char>(std::tolower(c));
  std::string hubLower;
  for (char c : hubId) hubLower += static_cast<char>(std::tolower(c));
  EXPECT_NE(lowered.find(hubLower), std::string::npos) << lowered << " / " << hubLower;
  // The root hub's instance ID has its own shape.
  EXPECT_TRUE(base::startsWith(host::deviceInstanceId(backend.usb[0]), "USB\\ROOT_HUB20\\4&"));
  // The camera is listed under the imaging class only; the camera class yields no records.
  EXPECT_TRUE(host::presentDevices(backend, host::kCameraDeviceClass, records) == S_OK &&
              records.empty());
}

}  // namespace
