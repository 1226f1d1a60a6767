/*
 * Tests the extension-unit context against a scripted device that acts as both the node topology
 * and the property channel, recording every request and payload. CertifyDevice and
 * FindExtensionNode probe only device-specific nodes, under either of two unit GUIDs, and match
 * the expected lengths per selector. Not-ready answers are retried with 20 ms waits on a virtual
 * clock, up to a bound. Register access is an address write on selector 2, then a value transfer
 * on selector 3. Null objects and a released control return error codes and are never
 * dereferenced.
 */
#include "camlib/common/ext_context.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "tests/support/log_capture.h"

using namespace camlib;

namespace {

// A topology of node types and a property channel answering per node and selector.
struct ScriptedDevice : host::KsTopology, host::KsControl {
  std::vector<host::Guid> types;
  // (GUID index, node, selector) -> reported length; absent -> "not found".
  std::map<std::tuple<int, uint32_t, uint32_t>, uint32_t> lengths;
  bool lengthWithoutCount = false;
  int notReady = 0;
  LibStatus setStatus = S_OK;
  std::vector<host::KSP_NODE> requests;
  std::vector<std::vector<uint8_t>> payloads;
  uint8_t readValue = 0x5A;

  LibStatus numNodes(uint32_t* n) override {
    *n = static_cast<uint32_t>(types.size());
    return S_OK;
  }
  LibStatus nodeType(uint32_t i, host::Guid* t) override {
    *t = types.at(i);
    return S_OK;
  }
  // A request with a buffer is a transfer: set-flagged ones return setStatus, and reads put
  // readValue in the first byte. A request without a buffer is a length query that uses up
  // notReady first, may succeed with no count, or else looks up the length by GUID index, node and
  // selector and answers kStatusMoreData, or not found.
  LibStatus property(const host::KSP_NODE& p, uint32_t, void* data, uint32_t len,
                     uint32_t* returned) override {
    requests.push_back(p);
    auto* bytes = static_cast<uint8_t*>(data);
    // A length query carries no buffer, so its payload is recorded as empty.
    payloads.emplace_back(bytes, bytes + (bytes ? len : 0));
    if (p.Flags == kXuFlagsSet) return setStatus;
    if (bytes) {
      *bytes = readValue;
      return S_OK;
    }
    if (notReady > 0) {
      --notReady;
      return kStatusNotReady;
    }
    if (lengthWithoutCount) return S_OK;
    // Any set other than the first extension GUID counts as index 1.
    int g = p.Set == kExtensionUnitGuids[0] ? 0 : 1;
    auto it = lengths.find({g, p.NodeId, p.Id});
    if (it == lengths.end()) return kStatusNotFound;
    *returned = it->second;
    return kStatusMoreData;
  }
};

struct ExtContextTest : ::testing::Test {
  base::VirtualClock clock;
  base::ScopedClock scoped{clock};
  std::shared_ptr<ScriptedDevice> dev = std::make_shared<ScriptedDevice>();
  ExtContext ext;
  testutil::LogCapture log;
  void SetUp() override { ext.control = dev; }
  // Gives one node under one GUID the lengths 2, 1, 2 and 2 for selectors 2 to 5, so that every
  // probe succeeds at that node.
  void unitAt(int guid, uint32_t node) {
    for (auto [sel, len] : {std::pair{2u, 2u}, {3u, 1u}, {4u, 2u}, {5u, 2u}}) {
      dev->lengths[{guid, node, sel}] = len;
    }
  }
};

TEST_F(ExtContextTest, CertifyFindsTheUnitUnderTheSecondGuidAndStaysBoundToIt) {
  dev->types = {host::kNodeTypeVideoCameraTerminal, host::kNodeTypeDevSpecific,
                host::kNodeTypeVideoProcessing, host::kNodeTypeDevSpecific};
  unitAt(1, 3);
  EXPECT_EQ(CertifyDevice(&ext, dev.get()), S_OK);
  // Nodes 1 and 3 are device-specific, but only node 3 answers, under the second GUID; device
  // class 2 records that choice.
  EXPECT_EQ(ext.deviceClass, 2);
  EXPECT_EQ(ext.nodeId, 3u);
  EXPECT_EQ(ext.property.Set, kExtensionUnitGuids[1]);
  // Only device-specific nodes are asked.
  for (const auto& r : dev->requests) EXPECT_TRUE(r.NodeId == 1 || r.NodeId == 3);
  // Transfers then go to that node with the fixed flags.
  uint8_t v = 0;
  // Selector 3 with length 1 is a read, sent with flags 0x10000001 to the bound node.
  ASSERT_EQ(ext.XuGet(3, 1, &v), S_OK);
  EXPECT_EQ(dev->requests.back().NodeId, 3u);
  EXPECT_EQ(dev->requests.back().Flags, 0x10000001u);
  EXPECT_EQ(dev->requests.back().Id, 3u);
  EXPECT_EQ(v, 0x5A);
}

TEST_F(ExtContextTest, NoDeviceSpecificNodeFailsEveryProbe) {
  dev->types = {host::kNodeTypeVideoCameraTerminal, host::kNodeTypeVideoProcessing};
  LibStatus r = CertifyDevice(&ext, dev.get());
  // With no device-specific node there is nothing to ask: each of the 4 selectors under both GUIDs
  // logs a miss, and the result is kLibYes instead of an error status.
  EXPECT_EQ(r, kLibYes);
  EXPECT_EQ(log.countContaining(" Did not find the node."), 8);  // 4 selectors x 2 GUIDs
  EXPECT_TRUE(dev->requests.empty());
}

TEST_F(ExtContextTest, NodeSearchRejectsWrongLengthsAndMissingCounts) {
  dev->types = {host::kNodeTypeDevSpecific, host::kNodeTypeDevSpecific};
  // Node 0 reports 4 bytes where 2 are wanted, so the search goes on to node 1 and logs the
  // mismatch.
  dev->lengths[{0, 0, 2}] = 4;  // wrong length on the first unit
  dev->lengths[{0, 1, 2}] = 2;
  ext.unitGuid = kExtensionUnitGuids[0];
  EXPECT_EQ(ext.FindExtensionNode(dev.get(), 2, 2), S_OK);
  EXPECT_EQ(ext.nodeId, 1u);
  EXPECT_EQ(log.countContaining("[0x0] [ID:1] [0x2] S = 0x2"), 1);

  dev->lengthWithoutCount = true;  // success with no byte count: length stays 0
  EXPECT_EQ(ext.FindExtensionNode(dev.get(), 2, 2), kLibYes);
  uint32_t len = 77;
  EXPECT_EQ(ext.XuGetLength(2, &len), S_OK);
  EXPECT_EQ(len, 77u);  // untouched
}

TEST_F(ExtContextTest, NotReadyUnitIsAskedAgainEvery20msWithinABound) {
  dev->types = {host::kNodeTypeDevSpecific};
  dev->lengths[{0, 0, 2}] = 2;
  dev->notReady = 3;
  ext.unitGuid = kExtensionUnitGuids[0];
  // Three not-ready answers cost three 20 ms waits before node 0's length is accepted.
  EXPECT_EQ(ext.FindExtensionNode(dev.get(), 2, 2), S_OK);
  EXPECT_EQ(clock.waits(), (std::vector<uint32_t>{20, 20, 20}));

  clock.clearWaits();
  dev->notReady = 1000000;
  // An endless not-ready reply stops after exactly kNotReadyRetryLimit waits and returns that
  // status.
  EXPECT_EQ(ext.FindExtensionNode(dev.get(), 2, 2), kStatusNotReady);
  EXPECT_EQ(clock.waits().size(), static_cast<size_t>(kNotReadyRetryLimit));
  EXPECT_EQ(clock.totalWaitMs(), kNotReadyRetryLimit * 20u);
}

TEST_F(ExtContextTest, RegisterAccessSendsAddressLowByteFirstThenValue) {
  dev->types = {host::kNodeTypeDevSpecific};
  uint8_t value = 0;
  ASSERT_EQ(ReadAsicRegister(&ext, 0x20FF, &value), S_OK);
  EXPECT_EQ(value, 0x5A);
  ASSERT_EQ(WriteAsicRegister(&ext, 0x0700, 0x00), S_OK);
  // Each access takes two transfers: the read sends address 0x20FF as FF 20 on selector 2, then
  // reads selector 3. The write sends 00 07, then the value 00 with the same flags as the address
  // write.
  ASSERT_EQ(dev->requests.size(), 4u);
  EXPECT_EQ(dev->requests[0].Id, 2u);
  EXPECT_EQ(dev->requests[0].Flags, 0x10000002u);
  EXPECT_EQ(dev->payloads[0], (std::vector<uint8_t>{0xFF, 0x20}));
  EXPECT_EQ(dev->requests[1].Id, 3u);
  EXPECT_EQ(dev->payloads[2], (std::vector<uint8_t>{0x00, 0x07}));
  EXPECT_EQ(dev->requests[3].Flags, 0x10000002u);
  EXPECT_EQ(dev->payloads[3], (std::vector<uint8_t>{0x00}));
}

TEST_F(ExtContextTest, FailedAddressWriteLeavesTheValueUnreadAndUntouched) {
  dev->setStatus = kStatusDeviceGone;
  uint8_t value = 0x33;
  // The address write fails, so no read follows: one request is made and the caller's byte keeps
  // 0x33.
  EXPECT_EQ(ReadAsicRegister(&ext, 0x20A4, &value), kStatusDeviceGone);
  EXPECT_EQ(value, 0x33);
  EXPECT_EQ(dev->requests.size(), 1u);
  EXPECT_EQ(log.countContaining("[0x8007001F]"), 1);  // the failure report at [ERR]
}

TEST_F(ExtContextTest, MissingObjectsAreReportedNotDereferenced) {
  uint8_t v = 0;
  EXPECT_EQ(ReadAsicRegister(nullptr, 1, &v), E_POINTER);
  EXPECT_EQ(WriteAsicRegister(nullptr, 1, 0), E_POINTER);
  EXPECT_EQ(log.countContaining("pExt is NULL"), 2);
  // A null control fails certification with E_INVALIDARG, and a null length output fails with
  // E_POINTER.
  EXPECT_EQ(CertifyDevice(&ext, nullptr), E_INVALIDARG);
  EXPECT_EQ(ext.XuGetLength(2, nullptr), E_POINTER);
  // After the control is released, every transfer reports E_POINTER.
  ext.ReleaseControl();
  uint32_t len = 0;
  EXPECT_EQ(ext.XuGet(3, 1, &v), E_POINTER);
  EXPECT_EQ(ext.XuSet(3, 1, &v), E_POINTER);
  EXPECT_EQ(ext.XuGetLength(3, &len), E_POINTER);
}

}  // namespace
