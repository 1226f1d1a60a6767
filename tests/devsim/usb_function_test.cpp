// The camera's USB function as the host reads it: descriptors, the vendor unit among the other
// units, the tree position facts, and the control protocol's answers.
#include <gtest/gtest.h>

#include "tests/devsim/sim_fixture.h"

namespace devsim::testing {
namespace {

struct UnitSeen {
  uint8_t id;
  std::array<uint8_t, 16> guid;
};

// Walks a configuration descriptor the way the host's USB tree walk does and lists the extension
// units with their GUIDs; also checks that every descriptor stays inside the bytes.
std::vector<UnitSeen> extensionUnits(const std::vector<uint8_t>& d, bool* wellFormed) {
  std::vector<UnitSeen> out;
  *wellFormed = d.size() > 18 + 9 && (d[18 + 2] | d[18 + 3] << 8) == int(d.size() - 18);
  for (size_t i = 18; i < d.size();) {
    uint8_t len = d[i];
    if (len < 2 || i + len > d.size()) {
      *wellFormed = false;
      break;
    }
    if (d[i + 1] == 0x24 && d[i + 2] == 0x06 && len >= 20) {
      UnitSeen u{d[i + 3], {}};
      std::copy_n(d.begin() + i + 4, 16, u.guid.begin());
      out.push_back(u);
    }
    i += len;
  }
  return out;
}

const std::array<uint8_t, 16> kGuid1 = {0x82, 0x06, 0x61, 0x63, 0x70, 0x50, 0xAB, 0x49,
                                        0xB8, 0xCC, 0xB3, 0x85, 0x5E, 0x8D, 0x22, 0x1D};
const std::array<uint8_t, 16> kGuid2 = {0x99, 0x1D, 0x5A, 0x7D, 0x32, 0x5B, 0x8B, 0x42,
                                        0x8C, 0xAD, 0x67, 0x1B, 0x8A, 0x65, 0xF3, 0x7A};

using UsbFunctionTest = SimTest;

TEST_F(UsbFunctionTest, VendorUnitIsFoundOnlyByGuidAndControlLength) {
  struct Case {
    int guid;
    uint8_t unit;
  };
  for (Case c : {Case{1, 4}, Case{2, 4}, Case{1, 2}, Case{2, 7}}) {
    SCOPED_TRACE(::testing::Message() << "guid " << c.guid << " unit " << int(c.unit));
    CameraConfig config;
    config.chipCode = 110;
    config.xuGuid = c.guid;
    config.xuUnitId = c.unit;
    config.hub = "usb" + std::to_string(c.unit + 10 * c.guid);
    int cam = addCamera(config);
    DeviceFacts f = facts(cam);
    bool wellFormed = false;
    auto units = extensionUnits(f.descriptors, &wellFormed);
    EXPECT_TRUE(wellFormed);
    ASSERT_EQ(units.size(), 2u);
    EXPECT_NE(units[0].guid, kGuid1);
    EXPECT_NE(units[0].guid, kGuid2);
    EXPECT_EQ(units[1].id, c.unit);
    EXPECT_EQ(units[1].guid, c.guid == 1 ? kGuid1 : kGuid2);
    // The node search asks the length of control 2 on each extension unit.
    uint16_t len = 0;
    EXPECT_EQ(getLen(f.deviceId, 2, &len, units[0].id), 0);
    EXPECT_NE(len, 2);
    EXPECT_EQ(getLen(f.deviceId, 2, &len, c.unit), 0);
    EXPECT_EQ(len, 2);
    for (uint8_t sel : {3, 4, 5}) {
      EXPECT_EQ(getLen(f.deviceId, sel, &len, c.unit), 0);
      EXPECT_EQ(len, sel == 3 ? 1 : 2);
    }
  }
}

TEST_F(UsbFunctionTest, ControlProtocolAnswers) {
  uint64_t dev = id(addCamera(107));
  uint16_t len = 0;
  uint8_t two[2] = {};
  EXPECT_EQ(getLen(dev, 30, &len), kStatusUnsupported) << "no such control";
  EXPECT_EQ(getLen(dev, 2, &len, 9), kStatusUnsupported) << "no such unit";
  EXPECT_EQ(bench_.uvcRequest(dev, 4, 2, UvcQuery::kGetLen, std::span<uint8_t>(two, 1)),
            kStatusBadLength);
  EXPECT_EQ(set(dev, 2, {0x20}), kStatusBadLength) << "SET_CUR must carry the whole control";
  EXPECT_EQ(set(dev, 17, {1, 2, 3, 4}), kStatusUnsupported);
  // Register file round trip; writes to a plain register stay.
  ASSERT_EQ(writeReg(dev, 0x2C09, 0x03), 0);
  EXPECT_EQ(reg(dev, 0x2C09), 0x03);
  // Lengths of the flash controls come from the flash side.
  ASSERT_EQ(getLen(dev, 15, &len), 0);
  EXPECT_EQ(len, 4096);
}

TEST_F(UsbFunctionTest, DeviceFactsDescribeTheTreePosition) {
  std::string error;
  ASSERT_EQ(bench_.addHub("usb1", 2, &error), "1-2") << error;
  CameraConfig config;
  config.chipCode = 113;
  config.hub = "1-2";
  config.port = 3;
  config.interfaceNumber = 2;
  DeviceFacts f = facts(addCamera(config));
  EXPECT_EQ(f.busPath, "1-2.3");
  EXPECT_EQ(f.parentHub, "1-2");
  EXPECT_EQ(f.port, 3);
  EXPECT_EQ(f.busNumber, 1);
  EXPECT_EQ(f.interfaceNumber, 2);
  EXPECT_NE(f.parentHubVid, 0);
  // A hub path that does not exist yet is made along the way.
  config.hub = "2-4.1";
  config.port = 0;
  DeviceFacts g = facts(addCamera(config));
  EXPECT_EQ(g.busPath, "2-4.1.1");
  EXPECT_EQ(g.parentHub, "2-4.1");

  struct Bad {
    const char* hub;
    int port;
  };
  for (Bad b : {Bad{"1-2", 3}, Bad{"1-2", 8}, Bad{"hub", 1}, Bad{"1-x", 1}, Bad{"usb1", 2}}) {
    config.hub = b.hub;
    config.port = b.port;
    error.clear();
    EXPECT_EQ(bench_.addCamera(config, &error), -1) << b.hub << " " << b.port;
    EXPECT_FALSE(error.empty());
  }
}

TEST_F(UsbFunctionTest, UnplugAndPlugMakeANewDevice) {
  int cam = addCamera(110);
  uint64_t first = id(cam);
  bench_.unplug(cam);
  EXPECT_TRUE(bench_.presentDevices().empty());
  uint8_t v = 0;
  EXPECT_EQ(readReg(first, 0x20FF, &v), kStatusGone);
  clock_.sleepMs(60000);
  EXPECT_FALSE(bench_.deviceIdOf(cam).has_value()) << "an unplugged camera stays away";
  bench_.plug(cam);
  EXPECT_NE(id(cam), first);
  EXPECT_EQ(readReg(first, 0x20FF, &v), kStatusGone) << "the old device is gone for good";
  EXPECT_EQ(readReg(id(cam), 0x20FF, &v), 0);
}

}  // namespace
}  // namespace devsim::testing
