// Self-check of the core table: every row is well formed, no chip is claimed twice (so that the
// order of the rows decides nothing but the fallback), and every factory makes a core that
// carries its row's name and answers without a device instead of touching one.
#include "camlib/cores/core_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace camlib;

namespace cores_test {
namespace {

TEST(CoreTable, RowsAreWellFormedAndClaimEachChipOnce) {
  std::set<std::string> names;
  std::set<uint8_t> codes;
  std::set<char> variants;
  int unclaimedRows = 0;
  for (const CoreEntry& row : CoreTable()) {
    SCOPED_TRACE(row.name ? row.name : "(no name)");
    ASSERT_NE(row.name, nullptr);
    EXPECT_EQ(std::string(row.name).rfind("Core_", 0), 0u);
    EXPECT_TRUE(names.insert(row.name).second) << "name used twice";
    ASSERT_NE(row.make, nullptr);
    // A row selects by chip code or by variants, never both, never neither.
    const bool byCode = row.selects.chipCode != 0;
    const bool byVariant = row.selects.variants && *row.selects.variants;
    EXPECT_NE(byCode, byVariant);
    if (byCode) {
      EXPECT_TRUE(codes.insert(row.selects.chipCode).second) << "code claimed twice";
    }
    for (const char* v = row.selects.variants; v && *v; ++v)
      EXPECT_TRUE(variants.insert(*v).second) << "variant '" << *v << "' claimed twice";
    if (row.selects.servesUnclaimed) ++unclaimedRows;
    EXPECT_EQ(FindCore(row.name), &row);
  }
  EXPECT_EQ(unclaimedRows, 1);
  EXPECT_EQ(FindCore("Core_999"), nullptr);
}

TEST(CoreTable, SelectionTakesTheClaimingRowOrTheFallback) {
  for (const CoreEntry& row : CoreTable()) {
    SCOPED_TRACE(row.name);
    if (row.selects.chipCode) {
      EXPECT_EQ(&SelectCore(row.selects.chipCode, 0), &row);
    }
    for (const char* v = row.selects.variants; v && *v; ++v)
      EXPECT_EQ(&SelectCore(113, static_cast<uint8_t>(*v)), &row);
  }
  // Chip codes no row claims, and a chip code 113 whose variant was never read.
  for (uint8_t code : {101, 102, 103, 104, 113, 116}) {
    SCOPED_TRACE(static_cast<int>(code));
    EXPECT_TRUE(SelectCore(code, 100).selects.servesUnclaimed);
  }
}

// Without a device (no extension-unit context) every operation of the contract answers, and
// none reaches for the device.
TEST(CoreTable, EveryCoreAnswersWithoutADevice) {
  for (const CoreEntry& row : CoreTable()) {
    SCOPED_TRACE(row.name);
    DeviceRecord none;
    std::unique_ptr<MyCoreExtBase> core = row.make(none, row.name);
    ASSERT_NE(core, nullptr);
    EXPECT_STREQ(core->name(), row.name);
    EXPECT_EQ(&core->record, &none);

    const auto refused = [](LibStatus s) {
      return s == E_POINTER || s == E_NOTIMPL || s == E_INVALIDARG;
    };
    std::vector<uint8_t> image(0x2000, 0xFF);
    EXPECT_PRED1(refused, core->Download_FW({.image = image.data(), .imageSize = 0x1000}));
    EXPECT_PRED1(refused,
                 core->DownloadMCM({.download = {.image = image.data(), .imageSize = 0x1000}}));
    uint8_t out[4] = {};
    EXPECT_PRED1(refused, core->Get_FlashType(out));
    EXPECT_PRED1(refused, core->GetSubVersion(out));
    EXPECT_PRED1(refused, core->ResetToROMBeforeDL());
    EXPECT_PRED1(refused, core->SoftReset());
    // Cores that cannot unlock answer 0 (nothing to do); the others need the device.
    const LibStatus unlock = core->Flash_Unlock(1);
    EXPECT_TRUE(unlock == S_OK || unlock == E_POINTER) << unlock;
    // No device, no pin: never "protected".
    EXPECT_NE(core->CheckWriteProtected(), 1);
  }
}

}  // namespace
}  // namespace cores_test
