/*
 * Checks host::parseDescriptors against captured descriptor files and against hand-built byte
 * vectors. The checks cover the device identity fields, the extension unit ids and GUIDs of each
 * VideoControl interface, and the controls each unit declares. They also cover rejection of
 * truncated or malformed input, GUID byte order, and ConfigurationCarriesUnit's walk for vendor
 * GUIDs. capture() loads files from the TARNWICK_TEST_DATA folder. minimal() builds the smallest
 * configuration the parser accepts, and the malformed cases break it one byte at a time.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "camlib/common/ext_context.h"
#include "camlib/host/usb_descriptors.h"
#include "camlib/usb_hub_port.h"

using namespace camlib;

namespace {

// Reads a whole capture file as bytes; a file that cannot be opened gives an empty vector, which
// the first test asserts against.
std::vector<uint8_t> capture(const std::string& name) {
  std::ifstream f(std::string(TARNWICK_TEST_DATA) + "/usb-descriptors/" + name + ".descriptors",
                  std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// One expected extension unit: its unit id and, when the GUID is checked, the lowercase string
// form toString gives.
struct Unit {
  uint8_t id;
  std::string guid;  // "" when not checked
};

// One capture file, with the idVendor, idProduct and bcdDevice it must yield and the extension
// units expected in each VideoControl interface, in descriptor order.
struct CaptureCase {
  const char* file;
  uint16_t vid, pid, bcd;
  std::vector<std::vector<Unit>> units;  // per VideoControl interface
};

// Collects the id and GUID string of each extension unit in the order the parser keeps its
// entities, so the test can compare them position by position.
std::vector<std::pair<uint8_t, std::string>> extensionUnits(const host::VideoControlInterface& vc) {
  std::vector<std::pair<uint8_t, std::string>> out;
  for (const auto& e : vc.entities) {
    if (e.kind == host::VideoControlEntity::Kind::ExtensionUnit) {
      out.emplace_back(e.id, e.extensionCode.toString());
    }
  }
  return out;
}

TEST(UsbDescriptors, RealCapturesGiveIdentityUnitsAndGuids) {
  // Units are listed in the order the captures hold them, not sorted: the streamcam lists unit 14
  // first, and customer_dual has two VideoControl interfaces, each with unit 6.
  const std::vector<CaptureCase> cases = {
      {"logitech_c270",
       0x046D,
       0x0825,
       0x0012,
       {{{3, "69678ee4-410f-40db-a850-7420d7d8240e"},
         {4, "49e40215-f434-47fe-b158-0e885023e51b"},
         {6, "1f5d4ca9-de11-4487-840d-50933c8ec8d1"},
         {7, "ffe52d21-8030-4e2c-82d9-f587d00540bd"}}}},
      {"logitech_streamcam",
       0x046D,
       0x0893,
       0x0017,
       {{{14, ""}, {6, ""}, {8, ""}, {9, ""}, {10, ""}, {11, ""}}}},
      {"anker_powerconf_c200", 0x291A, 0x3369, 0x0105, {{{6, ""}}}},
      {"canyon_cne_cwc2", 0x0C45, 0x6340, 0x0000, {{{4, ""}}}},
      {"trust_webcam", 0x0C45, 0x6340, 0x0000, {{{4, ""}}}},
      {"elp_h264", 0x32E4, 0x9422, 0x0100, {{{3, ""}, {4, ""}}}},
      {"elp_h265", 0x32E4, 0x9415, 0x0419, {{{3, ""}, {4, ""}}}},
      {"customer_dual", 0x2207, 0x0018, 0x0310, {{{6, ""}}, {{6, ""}}}},
  };
  for (const auto& c : cases) {
    // One loop covers all files, so every failure below is labelled with the capture it came from.
    SCOPED_TRACE(c.file);
    auto bytes = capture(c.file);
    ASSERT_FALSE(bytes.empty());
    auto parsed = host::parseDescriptors(bytes);
    ASSERT_TRUE(parsed) << parsed.error;
    EXPECT_EQ(parsed.value->device.vid, c.vid);
    EXPECT_EQ(parsed.value->device.pid, c.pid);
    EXPECT_EQ(parsed.value->device.bcdDevice, c.bcd);
    const auto& vcs = parsed.value->configuration.videoControls;
    // Asserting the interface count first keeps c.units[i] in range in the inner loop.
    ASSERT_EQ(vcs.size(), c.units.size());
    for (size_t i = 0; i < vcs.size(); ++i) {
      auto units = extensionUnits(vcs[i]);
      ASSERT_EQ(units.size(), c.units[i].size());
      for (size_t u = 0; u < units.size(); ++u) {
        EXPECT_EQ(units[u].first, c.units[i][u].id);
        // An empty expected GUID means only the unit id is checked.
        if (!c.units[i][u].guid.empty()) {
          EXPECT_EQ(units[u].second, c.units[i][u].guid);
        }
      }
    }
  }
}

// The controls each extension unit declares in its bmControls (bit k - 1: selector k).
TEST(UsbDescriptors, ExtensionUnitsDeclareTheirControls) {
  auto parsed = host::parseDescriptors(capture("logitech_c270"));
  ASSERT_TRUE(parsed) << parsed.error;
  std::map<int, std::vector<int>> declared;
  for (const auto& e : parsed.value->configuration.videoControls.at(0).entities) {
    if (e.kind != host::VideoControlEntity::Kind::ExtensionUnit) continue;
    // Probing all 256 selectors means any extra declared bit shows up as an extra entry; the
    // expected lists start at 1 because selector k maps to bit k - 1.
    for (int selector = 0; selector <= 255; ++selector) {
      if (host::controlDeclared(e.controlBits, static_cast<uint8_t>(selector)))
        declared[e.id].push_back(selector);
    }
  }
  const std::map<int, std::vector<int>> expected = {
      {3, {1, 2, 3, 4, 5, 6, 9, 10}},
      {4, {1, 4, 9}},
      {6, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
      {7, {9, 10}},
  };
  EXPECT_EQ(declared, expected);
}

TEST(UsbDescriptors, TwoFunctionCameraHasTwoDistinctVideoControlInterfaces) {
  auto parsed = host::parseDescriptors(capture("customer_dual"));
  ASSERT_TRUE(parsed) << parsed.error;
  const auto& vcs = parsed.value->configuration.videoControls;
  ASSERT_EQ(vcs.size(), 2u);
  // The two functions must keep distinct interface numbers rather than being merged into one.
  EXPECT_NE(vcs[0].interfaceNumber, vcs[1].interfaceNumber);
}

TEST(UsbDescriptors, TruncatedCaptureIsRejected) {
  // The "customer" capture ends before the lengths it declares, and the error text must say
  // "truncated".
  auto parsed = host::parseDescriptors(capture("customer"));
  EXPECT_FALSE(parsed);
  EXPECT_NE(parsed.error.find("truncated"), std::string::npos) << parsed.error;
}

TEST(UsbDescriptors, CameraWithoutVideoUnitsParses) {
  auto parsed = host::parseDescriptors(capture("dual_tusb"));
  ASSERT_TRUE(parsed) << parsed.error;
  for (const auto& vc : parsed.value->configuration.videoControls) {
    EXPECT_TRUE(extensionUnits(vc).empty());
  }
}

TEST(UsbDescriptors, EveryPrefixOfACaptureIsRejectedAndTrailingBytesAreIgnored) {
  auto bytes = capture("logitech_c270");
  ASSERT_TRUE(host::parseDescriptors(bytes));
  // Prefixes from zero bytes up to one byte short of the full capture must each be rejected.
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + n);
    EXPECT_FALSE(host::parseDescriptors(prefix)) << "prefix of " << n << " bytes";
  }
  // Four bytes past the configuration's wTotalLength, shaped like a configuration header, must not
  // change the result.
  bytes.insert(bytes.end(), {9, 2, 0xFF, 0xFF});
  EXPECT_TRUE(host::parseDescriptors(bytes));
}

// A minimal valid device + configuration with one VideoControl interface and one extension
// unit, then the same with one field broken.
std::vector<uint8_t> minimal() {
  // The 18-byte device descriptor comes first, so the configuration starts at offset 18 of the
  // returned vector.
  std::vector<uint8_t> d = {18, 1, 0, 2, 0xEF, 2, 1, 64, 0x7B, 0x2E, 0x01, 0x00, 0, 1, 1, 2, 3, 1};
  std::vector<uint8_t> c = {9, 2, 0, 0,    1, 1, 0, 0x80, 50,   9, 4,
                            0, 0, 1, 0x0E, 1, 0, 0, 22,   0x24, 6, 4};
  // The bytes 0 to 15 fill the extension unit's GUID field, at configuration offsets 22 to 37.
  for (int i = 0; i < 16; ++i) c.push_back(static_cast<uint8_t>(i));
  c.push_back(0);  // bNumControls
  c.push_back(0);
  // wTotalLength is patched to the finished size of 40 bytes (9 header, 9 interface, 22 extension
  // unit); its high byte stays 0.
  c[2] = static_cast<uint8_t>(c.size());
  d.insert(d.end(), c.begin(), c.end());
  return d;
}

TEST(UsbDescriptors, MalformedDescriptorsAreRejected) {
  // Confirms the unbroken input parses, so each case below fails only through its one changed
  // byte.
  ASSERT_TRUE(host::parseDescriptors(minimal())) << host::parseDescriptors(minimal()).error;
  struct Case {
    const char* what;
    size_t offset;
    uint8_t value;
  };
  // Offsets index into minimal(): 18 is the configuration header, 20 its wTotalLength, 27 the
  // interface descriptor's length byte, and 36 the extension unit's length byte (22 when intact).
  const Case cases[] = {
      {"device descriptor length", 0, 17},
      {"device descriptor type", 1, 2},
      {"configuration header length", 18, 8},
      {"configuration type", 19, 4},
      {"wTotalLength below the header", 20, 5},
      {"wTotalLength past the data", 20, 200},
      {"zero-length interface", 27, 0},
      {"one-byte descriptor", 27, 1},
      {"short interface descriptor", 27, 5},
      {"descriptor running past the end", 36, 40},
      {"extension unit too short for its GUID", 36, 12},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case keeps every break on its own.
    auto bytes = minimal();
    bytes[c.offset] = c.value;
    EXPECT_FALSE(host::parseDescriptors(bytes)) << c.what;
  }
}

TEST(UsbDescriptors, GuidKeepsDescriptorByteOrder) {
  const uint8_t raw[16] = {0xE4, 0x8E, 0x67, 0x69, 0x0F, 0x41, 0xDB, 0x40,
                           0xA8, 0x50, 0x74, 0x20, 0xD7, 0xD8, 0x24, 0x0E};
  // fromBytes takes the 16 descriptor bytes; toString reorders the first three fields, while
  // bytes() must give back the original order.
  auto g = host::Guid::fromBytes(raw);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->toString(), "69678ee4-410f-40db-a850-7420d7d8240e");
  // parse accepts braces and uppercase hex digits and yields a GUID equal to the one built from
  // bytes.
  EXPECT_EQ(host::Guid::parse("{69678EE4-410F-40DB-A850-7420D7D8240E}"), g);
  auto back = g->bytes();
  EXPECT_TRUE(std::equal(back.begin(), back.end(), raw));
  // Fifteen bytes give no GUID, and neither does a string one hex digit short.
  EXPECT_FALSE(host::Guid::fromBytes(std::span<const uint8_t>(raw, 15)));
  EXPECT_FALSE(host::Guid::parse("69678ee4-410f-40db-a850-7420d7d8240"));
}

TEST(UsbDescriptors, HubSearchUnitCheckFindsOnlyTheVendorGuids) {
  // None of the shipping cameras carries the vendor unit.
  for (const char* f : {"logitech_c270", "elp_h264", "customer_dual"}) {
    auto bytes = capture(f);
    // subspan(18) drops the device descriptor, so the walk sees only the configuration.
    EXPECT_FALSE(ConfigurationCarriesUnit(std::span<const uint8_t>(bytes).subspan(18))) << f;
  }
  auto bytes = minimal();
  auto vendor = kExtensionUnitGuids[1].bytes();
  // Offset 40 is configuration offset 22, the start of the extension unit's GUID in minimal().
  std::copy(vendor.begin(), vendor.end(), bytes.begin() + 40);
  EXPECT_TRUE(ConfigurationCarriesUnit(std::span<const uint8_t>(bytes).subspan(18)));
  // A zero length ends the walk; a walk never leaves the bytes.
  bytes[27] = 0;
  EXPECT_FALSE(ConfigurationCarriesUnit(std::span<const uint8_t>(bytes).subspan(18)));
  bytes[27] = 9;
  auto config = std::span<const uint8_t>(bytes).subspan(18);
  // The GUID ends at configuration offset 37, so prefixes of 38 bytes or more must find it, even
  // though the 22-byte unit itself ends at 40.
  for (size_t n = 0; n <= config.size(); ++n) {
    EXPECT_EQ(ConfigurationCarriesUnit(config.first(n)), n >= 38) << n;
  }
}

}  // namespace
