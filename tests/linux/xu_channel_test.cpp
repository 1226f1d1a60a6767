// Extension-unit requests of the Linux platform against a faked UVC driver: how each request is
// encoded, how the kernel's errno comes back as a status, and what an unplug looks like.
#include <fcntl.h>
#include <gtest/gtest.h>

#include "camlib/host/ks_adapter.h"
#include "camlib/host/linux/errno_status.h"
#include "camlib/host/linux/linux_backend.h"
#include "tests/linux/fake_device_io.h"
#include "tests/linux/sysfs_fixture.h"

using namespace camlib;

namespace {

using fixture::SysfsTree;
using fixture::XuRequest;

struct OneCamera {
  SysfsTree tree;
  fixture::FakeDeviceIo io;
  host::LinuxBackend backend{{tree.root(), "/devroot", &io}};
  host::VideoNodeFacts node;

  OneCamera() {
    tree.addRootHub(1);
    tree.addDevice("1-2", SysfsTree::capture("logitech_c270"));
    tree.addVideoNode(0, "1-2", 0, 0, "C270");
    std::vector<host::VideoNodeFacts> nodes;
    EXPECT_EQ(backend.videoNodes(nodes), S_OK);
    node = nodes.at(0);
  }

  std::unique_ptr<host::XuChannel> open() {
    std::unique_ptr<host::XuChannel> ch;
    EXPECT_EQ(backend.openXu(node, ch), S_OK);
    return ch;
  }
};

TEST(LinuxXu, RequestsAreEncodedAsUvcControlQueries) {
  OneCamera cam;
  cam.io.controls[{4, 2}] = {0, 0};
  cam.io.controls[{4, 3}] = {0x5A};
  cam.io.controls[{4, 15}] = std::vector<uint8_t>(0x200, 0xEE);
  {
    auto ch = cam.open();
    ASSERT_EQ(cam.io.opens.size(), 1u);
    EXPECT_EQ(cam.io.opens[0].first, "/devroot/video0");
    EXPECT_EQ(cam.io.opens[0].second & O_ACCMODE, O_RDWR);
    EXPECT_TRUE(cam.io.opens[0].second & O_CLOEXEC);

    uint16_t length = 0;
    ASSERT_EQ(ch->query(4, 15, host::XuQuery::GetLen, {}, &length), S_OK);
    EXPECT_EQ(length, 0x200);  // little-endian answer of GET_LEN
    uint8_t address[2] = {0xFF, 0x20};
    ASSERT_EQ(ch->query(4, 2, host::XuQuery::SetCur, address, nullptr), S_OK);
    uint8_t value = 0;
    ASSERT_EQ(ch->query(4, 3, host::XuQuery::GetCur, {&value, 1}, nullptr), S_OK);
    EXPECT_EQ(value, 0x5A);

    const std::vector<XuRequest> expected = {
        {UVCIOC_CTRL_QUERY, 4, 15, UVC_GET_LEN, 2, {0, 0}},
        {UVCIOC_CTRL_QUERY, 4, 2, UVC_SET_CUR, 2, {0xFF, 0x20}},
        {UVCIOC_CTRL_QUERY, 4, 3, UVC_GET_CUR, 1, {0}},
    };
    EXPECT_EQ(cam.io.requests, expected);
    EXPECT_EQ(cam.io.controls[std::make_pair(uint8_t{4}, uint8_t{2})],
              (std::vector<uint8_t>{0xFF, 0x20}));
    EXPECT_EQ(cam.io.openFds.size(), 1u);
  }
  EXPECT_TRUE(cam.io.openFds.empty());  // the channel closes its node

  // Requests the driver never sees.
  auto ch = cam.open();
  cam.io.requests.clear();
  EXPECT_EQ(ch->query(4, 15, host::XuQuery::GetLen, {}, nullptr), E_POINTER);
  std::vector<uint8_t> huge(0x10000);
  EXPECT_EQ(ch->query(4, 15, host::XuQuery::SetCur, huge, nullptr), E_INVALIDARG);
  EXPECT_TRUE(cam.io.requests.empty());
}

// The camera's property control and the topology node indexes of its extension units.
struct Units {
  std::shared_ptr<host::KsControl> control;
  std::vector<uint32_t> nodes;
};

Units extensionUnits(OneCamera& cam) {
  Units u;
  std::vector<std::shared_ptr<host::VideoFilter>> filters;
  EXPECT_EQ(host::enumerateVideoInputDevices(cam.backend, filters), S_OK);
  std::shared_ptr<host::KsTopology> topo;
  EXPECT_EQ(filters.at(0)->queryTopology(topo), S_OK);
  EXPECT_EQ(filters.at(0)->queryControl(u.control), S_OK);
  uint32_t count = 0;
  EXPECT_EQ(topo->numNodes(&count), S_OK);
  for (uint32_t i = 0; i < count; ++i) {
    host::Guid type;
    EXPECT_EQ(topo->nodeType(i, &type), S_OK);
    if (type == host::kNodeTypeDevSpecific) u.nodes.push_back(i);
  }
  return u;
}

// The C270's fourth extension unit, {ffe52d21-8030-4e2c-82d9-f587d00540bd}, is unit 7; its
// bmControls declare controls 9 and 10.
host::KSP_NODE c270Unit7(const Units& u, uint32_t selector, bool set) {
  host::KSP_NODE prop;
  prop.Set = *host::Guid::parse("ffe52d21-8030-4e2c-82d9-f587d00540bd");
  prop.Id = selector;
  prop.Flags = (set ? host::kKsPropertyTypeSet : host::kKsPropertyTypeGet) |
               host::kKsPropertyTypeTopology;
  prop.NodeId = u.nodes.at(3);
  return prop;
}

TEST(LinuxXu, TopologyNodeAndPropertySetSelectTheUnitId) {
  OneCamera cam;
  cam.io.controls[{7, 2}] = {0, 0};
  const Units units = extensionUnits(cam);
  ASSERT_EQ(units.nodes.size(), 4u);
  std::shared_ptr<host::KsControl> control = units.control;

  host::KSP_NODE prop = c270Unit7(units, 2, false);
  uint32_t returned = 0;
  EXPECT_EQ(control->property(prop, sizeof prop, nullptr, 0, &returned), kStatusMoreData);
  EXPECT_EQ(returned, 2u);
  uint8_t address[2] = {0x34, 0x12};
  prop.Flags = host::kKsPropertyTypeSet | host::kKsPropertyTypeTopology;
  EXPECT_EQ(control->property(prop, sizeof prop, address, 2, &returned), S_OK);
  const std::vector<XuRequest> expected = {
      {UVCIOC_CTRL_QUERY, 7, 2, UVC_GET_LEN, 2, {0, 0}},
      {UVCIOC_CTRL_QUERY, 7, 2, UVC_SET_CUR, 2, {0x34, 0x12}},
  };
  EXPECT_EQ(cam.io.requests, expected);
}

// The driver answers "no such control" when its own first GET_INFO / GET_LEN of a control fails
// (a camera not ready yet); for a control the unit declares that is "not ready", which the node
// search retries. A control the unit does not declare stays "not found".
TEST(LinuxXu, ADeclaredControlTheDriverCannotReachYetIsNotReady) {
  OneCamera cam;
  const Units units = extensionUnits(cam);
  ASSERT_EQ(units.nodes.size(), 4u);
  uint8_t bytes[2] = {};
  uint32_t returned = 0;
  for (bool set : {false, true}) {
    SCOPED_TRACE(set ? "SET_CUR" : "GET_LEN");
    for (auto [selector, status] : {std::pair{9u, kStatusNotReady}, {2u, kStatusNotFound}}) {
      SCOPED_TRACE(selector);
      const host::KSP_NODE prop = c270Unit7(units, selector, set);
      EXPECT_EQ(units.control->property(prop, sizeof prop, set ? bytes : nullptr, set ? 2 : 0,
                                        &returned),
                status);
    }
  }
  cam.io.controls[{7, 9}] = {0, 0};  // now the camera answers
  const host::KSP_NODE prop = c270Unit7(units, 9, false);
  EXPECT_EQ(units.control->property(prop, sizeof prop, nullptr, 0, &returned), kStatusMoreData);
}

TEST(LinuxXu, KernelErrorsBecomeStatuses) {
  struct Case {
    int err;
    uint32_t status;
  };
  const Case cases[] = {
      {ENODEV, 0x8007001F},    {ENXIO, 0x8007001F},   {ESHUTDOWN, 0x8007001F},
      {EBUSY, 0x80070015},     {EAGAIN, 0x80070015},  {EREMOTE, 0x80070015},
      {EPIPE, 0x8007045D},     {EIO, 0x8007045D},     {EPROTO, 0x8007045D},
      {ETIMEDOUT, 0x80070079}, {ENOBUFS, 0x8007007A}, {EOVERFLOW, 0x8007007A},
      {ENOENT, 0x80070490},    {EINVAL, 0x80070057},  {ERANGE, 0x80070057},
      {EBADRQC, 0x80070032},   {ENOTTY, 0x80070032},  {EACCES, 0x80070005},
      {ENOMEM, 0x8007000E},    {EDQUOT, 0x80004005},
  };
  OneCamera cam;
  cam.io.controls[{4, 3}] = {0};
  auto ch = cam.open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    cam.io.errnos = {c.err};
    uint8_t v = 0;
    EXPECT_EQ(static_cast<uint32_t>(ch->query(4, 3, host::XuQuery::GetCur, {&v, 1}, nullptr)),
              c.status);
  }
  // What the driver itself answers: a buffer of the wrong size, an unknown unit or selector.
  uint8_t two[2] = {};
  EXPECT_EQ(ch->query(4, 3, host::XuQuery::GetCur, two, nullptr), host::kStatusInsufficientBuffer);
  EXPECT_EQ(ch->query(9, 3, host::XuQuery::GetCur, {two, 1}, nullptr), kStatusNotFound);
  EXPECT_EQ(ch->query(4, 99, host::XuQuery::SetCur, {two, 1}, nullptr), kStatusNotFound);
}

TEST(LinuxXu, FailureAfterTheNodeHasGoneIsDeviceGone) {
  OneCamera cam;
  cam.io.controls[{4, 3}] = {0};
  auto ch = cam.open();
  uint8_t v = 0;
  for (int err : {EIO, EPIPE, EPROTO, ETIMEDOUT}) {
    SCOPED_TRACE(err);
    cam.io.errnos = {err};
    EXPECT_NE(ch->query(4, 3, host::XuQuery::GetCur, {&v, 1}, nullptr), kStatusDeviceGone);
  }
  cam.tree.removeVideoNode(0);  // unplugged during the transfer
  for (int err : {EIO, EPIPE, EPROTO, ETIMEDOUT}) {
    SCOPED_TRACE(err);
    cam.io.errnos = {err};
    EXPECT_EQ(ch->query(4, 3, host::XuQuery::GetCur, {&v, 1}, nullptr), kStatusDeviceGone);
  }
  // Opening the node of a camera that has gone.
  cam.io.openErrors["/devroot/video0"] = ENOENT;
  std::unique_ptr<host::XuChannel> again;
  EXPECT_EQ(cam.backend.openXu(cam.node, again), kStatusDeviceGone);
  EXPECT_EQ(again, nullptr);
}

TEST(LinuxXu, OpenFailures) {
  const std::pair<int, LibStatus> cases[] = {
      {EACCES, host::kStatusAccessDenied},
      {EPERM, host::kStatusAccessDenied},
      {EBUSY, kStatusNotReady},
      {ENODEV, kStatusDeviceGone},
      {ENXIO, kStatusDeviceGone},
      {ENOENT, kStatusDeviceGone},
  };
  OneCamera cam;
  for (const auto& [err, status] : cases) {
    SCOPED_TRACE(err);
    cam.io.openErrors["/devroot/video0"] = err;
    std::unique_ptr<host::XuChannel> ch;
    EXPECT_EQ(cam.backend.openXu(cam.node, ch), status);
    EXPECT_EQ(ch, nullptr);
  }
  EXPECT_TRUE(cam.io.openFds.empty());
}

// The node opened must be the character device sysfs gave for the camera: a node that another
// device took over, or a file put in its place, between the look-up and the open is refused (as
// a node that has gone) and closed again.
TEST(LinuxXu, ANodeThatIsNotTheOneSysfsNamedIsRefused) {
  struct Case {
    const char* what;
    std::pair<uint32_t, uint32_t> number;
  };
  const Case cases[] = {
      {"another video node now", {81, 7}},
      {"another driver's device", {189, 0}},
      {"no character device", {0, 0}},
      {"replaced after the look-up", {81, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OneCamera cam;
    cam.io.deviceNumbers["/devroot/video0"] = c.number;
    if (std::string(c.what) == "replaced after the look-up") cam.io.swappedOnOpen.insert("/devroot/video0");
    std::unique_ptr<host::XuChannel> ch;
    EXPECT_EQ(cam.backend.openXu(cam.node, ch), kStatusDeviceGone);
    EXPECT_EQ(ch, nullptr);
    EXPECT_TRUE(cam.io.openFds.empty());
  }
  // Its own number opens; once its sysfs entry has gone, the node is refused.
  OneCamera cam;
  cam.io.deviceNumbers["/devroot/video0"] = {81, 0};
  cam.open();
  cam.tree.removeVideoNode(0);
  std::unique_ptr<host::XuChannel> ch;
  EXPECT_EQ(cam.backend.openXu(cam.node, ch), kStatusDeviceGone);
}

TEST(LinuxXu, InterruptedRequestsAreSentAgainAFewTimes) {
  OneCamera cam;
  cam.io.controls[{4, 3}] = {7};
  auto ch = cam.open();
  uint8_t v = 0;
  cam.io.errnos = {EINTR, EINTR, 0};
  EXPECT_EQ(ch->query(4, 3, host::XuQuery::GetCur, {&v, 1}, nullptr), S_OK);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(cam.io.requests.size(), 3u);

  cam.io.requests.clear();
  cam.io.errnos.assign(100, EINTR);
  EXPECT_EQ(ch->query(4, 3, host::XuQuery::GetCur, {&v, 1}, nullptr), E_FAIL);
  EXPECT_EQ(cam.io.requests.size(), 9u);
}

}  // namespace
