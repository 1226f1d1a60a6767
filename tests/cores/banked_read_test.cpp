// Core_057 (chip code 111) reads beyond 64 KB through the bank register 0x2C09: its sector read
// and its range read select the bank and leave it at 0.
#include <gtest/gtest.h>

#include <vector>

#include "camlib/camera.h"
#include "camlib/cores/core_057.h"
#include "tests/cores/core_rig.h"
#include "tests/support/callback_capture.h"

using namespace camlib;

namespace cores_test {
namespace {

std::vector<uint8_t> bankWrites(CoreRig& rig) {
  std::vector<uint8_t> out;
  for (const auto& a : rig.device().registerAccesses()) {
    if (a.write && a.address == 0x2C09) out.push_back(a.value);
  }
  return out;
}

// The sector read runs the range read (frame line included). With 4096-byte blocks the address
// is set once per read (the device advances it), with any other block size before every block.
TEST(BankedRead, SectorAndRangeReadsBeyond64KbSelectTheBank) {
  struct BlockCase {
    uint32_t blockSize;
    int sectorAddressSets;  // control 14 in one sector read
    int rangeAddressSets;   // in the read of [0xF000, 0x12000)
  };
  const BlockCase blockCases[] = {{1024, 4, 12}, {4096, 1, 1}};
  for (const BlockCase& b : blockCases) {
    SCOPED_TRACE(b.blockSize);
    CoreRig rig;
    std::vector<uint8_t> content = image(111, 0x20000, 5);
    devsim::CameraConfig config;
    config.chipCode = 111;
    config.flash.initialContent = content;
    config.flash.blockSize = b.blockSize;
    ASSERT_TRUE(rig.addAndOpen(config));
    auto* core = static_cast<Core_057*>(rig.cam.hand->SelectedCore());
    ASSERT_STREQ(core->name(), "Core_057");
    auto addressSets = [&] {
      int n = 0;
      for (const auto& r : rig.device().log())
        n += r.selector == 14 && r.query == devsim::UvcQuery::kSetCur;
      return n;
    };

    struct Case {
      uint32_t sector;
      std::vector<uint8_t> banks;  // written to 0x2C09, in order
    };
    const Case cases[] = {{20, {1, 1, 0, 0}}, {3, {0, 0}}, {31, {1, 1, 0, 0}}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.sector);
      testutil::CallbackLines lines;
      lines.listenToCamera();
      rig.device().clearLog();
      std::vector<uint8_t> sector(4096, 0xEE);
      ASSERT_EQ(core->Upload_Sector(sector.data(), c.sector, kFlashType), S_OK);
      EXPECT_EQ(sector, std::vector<uint8_t>(content.begin() + c.sector * 4096,
                                             content.begin() + (c.sector + 1) * 4096));
      EXPECT_EQ(bankWrites(rig), c.banks);
      EXPECT_EQ(addressSets(), b.sectorAddressSets);
      const int upload = lines.find("[ETC] =====  IN Core_057::Upload_Sector \r\n");
      ASSERT_GE(upload, 0);
      EXPECT_GT(lines.find("[ETC] =====  IN Core_057::BasicUploadSF \r\n", upload), upload);
    }

    rig.device().clearLog();
    std::vector<uint8_t> all(content.size(), 0);
    ASSERT_EQ(core->BasicUploadSF(all.data(), all.size(), kFlashType, 0xF000, 0x12000, nullptr),
              S_OK);
    EXPECT_EQ(std::vector<uint8_t>(all.begin() + 0xF000, all.begin() + 0x12000),
              std::vector<uint8_t>(content.begin() + 0xF000, content.begin() + 0x12000));
    EXPECT_EQ(bankWrites(rig), (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(addressSets(), b.rangeAddressSets);
  }
}

}  // namespace
}  // namespace cores_test
