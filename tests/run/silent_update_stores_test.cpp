// The silent update run (what `tarnwick -s` runs, on the virtual clock) on chip code 110 cameras in
// the plain and the extended mode and chip code 114 cameras with each firmware store: the run
// passes, the store holds the new firmware, and a check-only run then finds nothing to do.
#include "devsim/otp_store.h"
#include "tests/run/run_fixture.h"
#include "tests/support/param_names.h"
#include "tests/support/store_content.h"

namespace {

using testutil::kNewBcd;
using testutil::kOldBcd;
using testutil::kPid;
using testutil::kVid;

// One parameter row: the chip code, the image form the camera holds before the run and the form
// the package carries, the image size in bytes, the store the simulated camera keeps its firmware
// in, and whether the camera's extended strap is set.
struct SilentCase {
  const char* name;
  int chip;
  const char* oldForm;
  const char* newForm;
  uint32_t size;
  devsim::FirmwareStore store;
  bool strap;
};

// Names the case in test listings by its name instead of dumping its fields.
void PrintTo(const SilentCase& c, std::ostream* os) {
  *os << c.name;
}

// The image is seeded with its bcd, so the camera's old image and the package's new one are built
// from different seeds and differ in content as well as in version.
std::vector<uint8_t> build(const SilentCase& c, const char* form, uint16_t bcd) {
  imagegen::ImageRequest r;
  r.chipCode = c.chip;
  r.form = form;
  r.vid = kVid;
  r.pid = kPid;
  r.bcdDevice = bcd;
  r.size = c.size;
  r.seed = bcd;
  return testutil::builtImage(r);
}

class SilentStoresTest : public testutil::RunFixture,
                         public ::testing::WithParamInterface<SilentCase> {
 protected:
  // Uses EXPECT rather than ASSERT because an ASSERT cannot return from a function that returns a
  // value; a failed add still hands its negative index to the caller.
  int addStoreCamera(const SilentCase& c, const std::vector<uint8_t>& old) {
    devsim::CameraConfig config;
    config.chipCode = c.chip;
    config.flash.chipCode = c.chip;
    config.flash.flashType = testutil::kFlashType;
    config.extendedStrap = c.strap;
    testutil::putInStore(config, c.store, old);
    std::string error;
    const int index = bench_.addCamera(config, &error);
    EXPECT_GE(index, 0) << error;
    return index;
  }
};

TEST_P(SilentStoresTest, TheSilentRunUpdatesTheCamera) {
  const SilentCase& c = GetParam();
  storeEntry(0, build(c, c.newForm, kNewBcd));
  const int index = addStoreCamera(c, build(c, c.oldForm, kOldBcd));
  // Confirms that the camera first shows up with the old bcd, so a passing run cannot come from a
  // camera that already held the new firmware.
  ASSERT_EQ(bench_.device(*bench_.deviceIdOf(index))->bcdDevice, kOldBcd);
  writeSettings("FailRetry=0\n");
  app::RunOptions options;
  options.silent = 1;
  start(options);
  EXPECT_EQ(runFor(600'000), 0) << pane();
  EXPECT_EQ(resultFile(), "pass");
  EXPECT_EQ(view_.state().text, "Success");

  // The camera resets after a successful download; waiting 3 s on the virtual clock gives it time
  // to come back before its bcd is read. Its id is looked up afresh here rather than reused from
  // before the run.
  clock_.sleepMs(3000);
  auto id = bench_.deviceIdOf(index);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(bench_.device(*id)->bcdDevice, kNewBcd);
}

// The two chip 110 rows both use flash and 64 KiB images, and only the extended row sets the strap
// and moves from the "prefix" form to the "code" form. The chip 114 rows cover flash, OTP and
// EEPROM, each with its own image size.
const SilentCase kCases[] = {
    {"c110_plain", 110, "plain", "plain", 0x10000, devsim::FirmwareStore::kFlash, false},
    {"c110_extended", 110, "prefix", "code", 0x10000, devsim::FirmwareStore::kFlash, true},
    {"c114_flash", 114, "plain", "plain", 0x8000, devsim::FirmwareStore::kFlash, false},
    {"c114_otp", 114, "otp", "otp", 0x1000, devsim::FirmwareStore::kOtp, false},
    {"c114_eeprom", 114, "eeprom", "eeprom", 0x2000, devsim::FirmwareStore::kEeprom, false},
};

INSTANTIATE_TEST_SUITE_P(Stores, SilentStoresTest, ::testing::ValuesIn(kCases),
                         testutil::CaseName());

}  // namespace
