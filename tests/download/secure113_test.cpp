// Chip code 113 downloads end to end on the simulator, in the four device modes of the chip and
// with the four image types: what the download answers and logs, what the flash holds, and
// which firmware the camera runs afterwards.
#include <gtest/gtest.h>

#include "base/bytes.h"
#include "camlib/camera_data.h"
#include "camlib/cores/core_062.h"
#include "camlib/cores/core_062c.h"
#include "camlib/cores/core_interface.h"
#include "devsim/firmware_layout.h"
#include "devsim/secure_chip.h"
#include "tests/download/download_fixture.h"
#include "tests/support/param_names.h"

using namespace camlib;

namespace dltest {
namespace {

namespace B = devsim::layout::boot;
namespace K = devsim::layout::code;
using devsim::SecureMode;

constexpr const char* kKey = "bench-key";
constexpr int kFlashType = 47;  // 4 MiB
constexpr uint16_t kOldPid = 0x2C01, kNewPid = 0x2C55;
constexpr uint16_t kRomPid = 0x0B19;
constexpr LibStatus kRefused = static_cast<LibStatus>(0x80004002u);

enum class Form { kNormal, kSecure, kExt, kBoot };

std::vector<uint8_t> image113(Form form, uint16_t pid, uint16_t sub, uint32_t extVersion,
                              const std::string& key = kKey, bool accepted = false) {
  imagegen::ImageRequest r;
  r.acceptedEntry = accepted;
  r.chipCode = 113;
  r.pid = pid;
  r.seed = pid ^ sub;
  switch (form) {
    case Form::kNormal: r.form = "normal"; break;
    case Form::kSecure:
      r.form = "secure";
      r.signKey = key;
      break;
    case Form::kExt:
      r.form = "ext";
      r.extVersion = extVersion;
      break;
    case Form::kBoot:
      r.form = "boot";
      r.signKey = key;
      r.extVersion = extVersion;
      break;
  }
  if (form != Form::kExt) r.subVersion = sub;
  return testutil::builtImage(r);
}

// The flash of a device that left the factory in a mode: normal firmware; a boot header with a
// verified entry 0 (extension version 0 for "secure", 1 for "ext secure"); or extension code only.
std::vector<uint8_t> factoryFlash(SecureMode mode) {
  if (mode == SecureMode::kNormal) return image113(Form::kNormal, kOldPid, 1, 0);
  if (mode == SecureMode::kExt) return image113(Form::kExt, kOldPid, 1, 1);
  return image113(Form::kBoot, kOldPid, 1, mode == SecureMode::kSecure ? 0 : 1, kKey, true);
}

class Secure113Test : public DownloadTest {
 protected:
  int addSecureCamera(SecureMode mode, std::vector<uint8_t> flash, char variant = 'u') {
    devsim::CameraConfig c;
    c.chipCode = 113;
    c.variant = variant;
    c.flash.chipCode = 113;
    c.flash.flashType = kFlashType;
    c.flash.initialContent = std::move(flash);
    c.secure = devsim::SecureConfig{mode, kKey};
    return addCamera(c);
  }
  LibStatus download(const std::vector<uint8_t>& image) {
    uint8_t stage = 0, percent = 0;
    return cam.Download_FW(image.data(), static_cast<uint32_t>(image.size()), kFlashType, 0, 0,
                           &stage, &percent, 1, 0, testutil::ProgressValues::receive, nullptr);
  }
  // What runs on the camera once it settled (after a reset where the download left it running).
  devsim::DeviceFacts settled(int index) {
    rig.clock().sleepMs(3000);
    auto f = rig.facts(index);
    EXPECT_TRUE(f.has_value());
    return f.value_or(devsim::DeviceFacts{});
  }
  uint8_t selectedEntry(int index) { return flash(index, 8)[B::kSelected]; }
};

struct TableCase {
  const char* name;
  SecureMode mode;
  Form form;
  LibStatus result;
  const char* line;   // a log line the download writes
  uint16_t pidAfter;  // kOldPid: the old firmware runs; kRomPid: the boot ROM
};

void PrintTo(const TableCase& c, std::ostream* os) {
  *os << c.name;
}

class Secure113TableTest : public Secure113Test, public ::testing::WithParamInterface<TableCase> {};

TEST_P(Secure113TableTest, DownloadAnswersAndTheCameraRunsWhatItShould) {
  const TableCase& c = GetParam();
  int index = addSecureCamera(c.mode, factoryFlash(c.mode));
  ASSERT_EQ(open(index), S_OK);
  const auto image = image113(c.form, kNewPid, 2, 2);
  EXPECT_EQ(download(image), c.result) << errorLines();
  EXPECT_GE(find(c.line), 0) << c.line;
  if (c.result == S_OK) (void)cam.Reset();
  EXPECT_EQ(settled(index).pid, c.pidAfter);
}

const TableCase kTable[] = {
    {"normal_normal", SecureMode::kNormal, Form::kNormal, S_OK,
     "[DBG] Back to normal mode download \r\n", kNewPid},
    {"normal_secure", SecureMode::kNormal, Form::kSecure, S_OK,
     "[DBG] Back to normal mode download \r\n", kNewPid},
    // An extension-only image turns a normal device into one with extension code and no entry.
    {"normal_ext", SecureMode::kNormal, Form::kExt, S_OK, "[DBG] Back to normal mode download \r\n",
     kRomPid},
    {"normal_boot", SecureMode::kNormal, Form::kBoot, S_OK, "[TRACE] Target type is secure\r\n",
     kNewPid},
    {"secure_normal", SecureMode::kSecure, Form::kNormal, kRefused, "[ERR] you cannot pass\r\n",
     kOldPid},
    {"secure_secure", SecureMode::kSecure, Form::kSecure, kRefused,
     "[TRACE] Cannot write nonsecure FW to secure project.\r\n", kOldPid},
    {"secure_ext", SecureMode::kSecure, Form::kExt, S_OK, "[TRACE] Update Ext code\r\n", kOldPid},
    {"secure_boot", SecureMode::kSecure, Form::kBoot, S_OK, "[TRACE] Ext secure mode\r\n", kNewPid},
    {"ext_normal", SecureMode::kExt, Form::kNormal, S_OK,
     "[TRACE] preSig not found, device code Ext only\r\n", kNewPid},
    {"ext_secure", SecureMode::kExt, Form::kSecure, S_OK, "[TRACE] Ext mode\r\n", kNewPid},
    {"ext_ext", SecureMode::kExt, Form::kExt, S_OK, "[TRACE] Update Ext code\r\n", kRomPid},
    {"ext_boot", SecureMode::kExt, Form::kBoot, S_OK, "[TRACE] Ext mode\r\n", kNewPid},
    {"extsecure_normal", SecureMode::kExtSecure, Form::kNormal, kRefused,
     "[ERR] you cannot pass\r\n", kOldPid},
    {"extsecure_secure", SecureMode::kExtSecure, Form::kSecure, kRefused,
     "[ERR] you cannot pass\r\n", kOldPid},
    {"extsecure_ext", SecureMode::kExtSecure, Form::kExt, S_OK, "[TRACE] Update Ext code\r\n",
     kOldPid},
    {"extsecure_boot", SecureMode::kExtSecure, Form::kBoot, S_OK, "[TRACE] NextCodeCurr = 1\r\n",
     kNewPid},
};

INSTANTIATE_TEST_SUITE_P(ModeByType, Secure113TableTest, ::testing::ValuesIn(kTable),
                         testutil::CaseName());

}  // namespace
}  // namespace dltest

namespace dltest {
namespace {

uint32_t codeLength(const std::vector<uint8_t>& image) {
  return base::ByteView(image).be32(K::kTypeThreeCode + K::kCodeLength).value_or(0);
}

// Three updates in a row alternate between the two entries; each leaves the entry that ran
// before it as it was, and the camera runs the newest image.
TEST_F(Secure113Test, SuccessiveUpdatesAlternateEntriesAndKeepTheRunningOne) {
  int index = addSecureCamera(SecureMode::kExtSecure, factoryFlash(SecureMode::kExtSecure));
  std::vector<uint8_t> running = factoryFlash(SecureMode::kExtSecure);
  uint32_t runningAt = K::kTypeThreeCode;
  for (uint16_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE("update " + std::to_string(n));
    ASSERT_EQ(open(index), S_OK);
    const uint16_t pid = static_cast<uint16_t>(kNewPid + n);
    const auto image = image113(Form::kBoot, pid, static_cast<uint16_t>(1 + n), 1);
    ASSERT_EQ(download(image), S_OK) << errorLines();
    const uint32_t target = n % 2 == 1 ? K::kSecondEntry113 : K::kTypeThreeCode;
    const uint32_t k = codeLength(image);
    auto content = flash(index, target + k);
    EXPECT_TRUE(std::equal(image.begin() + K::kTypeThreeCode, image.begin() + K::kTypeThreeCode + k,
                           content.begin() + target));
    const uint32_t oldK = codeLength(running);
    auto old = flash(index, runningAt + oldK);
    EXPECT_TRUE(std::equal(running.begin() + K::kTypeThreeCode,
                           running.begin() + K::kTypeThreeCode + oldK, old.begin() + runningAt))
        << "the entry that ran before was overwritten";
    EXPECT_EQ(selectedEntry(index), n % 2);
    EXPECT_EQ(flash(index, 9)[B::kPrevious], (n + 1) % 2);
    EXPECT_EQ(settled(index).pid, pid);
    running = image;
    runningAt = target;
  }
}

TEST_F(Secure113Test, BadSignatureFailsTheDownloadAndTheOldFirmwareRuns) {
  int index = addSecureCamera(SecureMode::kExtSecure, factoryFlash(SecureMode::kExtSecure));
  ASSERT_EQ(open(index), S_OK);
  const auto image = image113(Form::kBoot, kNewPid, 2, 1, "another-key");
  EXPECT_EQ(download(image), static_cast<LibStatus>(0x80090006u));
  EXPECT_GE(find("[ERR] The chip did not accept the new code (entry 1 not selected)\r\n"), 0);
  EXPECT_EQ(selectedEntry(index), 0xFF);
  EXPECT_EQ(settled(index).pid, kOldPid);
}

TEST_F(Secure113Test, DowngradeAndLockedEntryWriteNothing) {
  struct Case {
    const char* name;
    uint16_t sub;      // the image's code version
    uint32_t enable1;  // entry 1's update enable
    const char* setting;
    LibStatus result;
    const char* line;
  };
  const Case cases[] = {
      {"older code", 0, 1, "", static_cast<LibStatus>(0x80004021u),
       "[ERR] Cannot downgrade FW\r\n"},
      {"older code, FreeSF", 0, 1, "[DEBUG]\nFreeSF=1\n", S_OK, "[DBG] Free SF version\r\n"},
      {"entry 1 locked", 2, 0, "", static_cast<LibStatus>(0x80070005u),
       "[ERR] Current code 1 update disabled.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logLines.clear();
    writeSettings(c.setting);
    auto factory = factoryFlash(SecureMode::kExtSecure);
    // Entry 0 runs version 1; entry 1's enable word follows.
    const size_t enable = B::kEntries + B::kEntrySize + B::kEntryEnable;
    factory[enable] = factory[enable + 1] = factory[enable + 2] = 0;
    factory[enable + 3] = static_cast<uint8_t>(c.enable1);
    int index = addSecureCamera(SecureMode::kExtSecure, factory);
    ASSERT_EQ(open(index), S_OK);
    const auto before = flash(index, 0x4000);
    EXPECT_EQ(download(image113(Form::kBoot, kNewPid, c.sub, 1)), c.result) << errorLines();
    EXPECT_GE(find(c.line), 0) << c.line;
    if (c.result != S_OK) {
      EXPECT_EQ(flash(index, 0x4000), before);
    }
    rig.bench().unplug(index);  // the next case opens its own camera by the same identity
  }
}

// Chip code 115 and chip 113 variant "v" are served by the twins, which have no download.
TEST_F(Secure113Test, TwinsAnswerNotImplementedAndWriteNothing) {
  struct Case {
    int chip;
    char variant;
    const char* frame;
  };
  for (const Case& c : {Case{115, 0, "Core_065"}, Case{113, 'v', "Core_062C"}}) {
    SCOPED_TRACE(c.frame);
    logLines.clear();
    imagegen::ImageRequest r;
    r.chipCode = c.chip;
    auto old = imagegen::buildImage(r).image;
    int index = addCamera(c.chip, c.variant, old, kFlashType);
    ASSERT_EQ(open(index), S_OK);
    EXPECT_EQ(download(image113(Form::kBoot, kNewPid, 2, 1)), E_NOTIMPL);
    EXPECT_EQ(count("[ERR] Error: No implement\r\n"), 4);
    EXPECT_GE(find("[ETC] =====  IN " + std::string(c.frame) + "::Download_FW \r\n"), 0);
    EXPECT_EQ(flash(index, old.size()), old);
    rig.bench().unplug(index);
  }
}

}  // namespace
}  // namespace dltest

namespace dltest {
namespace {

// The device reads of Core_062 and of its twins, each in its form: the code offset behind a boot
// header (or 0 without one), and the custom sector through the pointer of that form.
TEST_F(Secure113Test, DeviceReadsLocateCodeAndCustomSectorInTheirForm) {
  struct Case {
    const char* name;
    int chip;
    char variant;
    std::vector<uint8_t> flash;
    uint32_t code;
    uint32_t custom;  // 0: none found
    LibStatus customStatus;
    const char* line;
  };
  imagegen::ImageRequest r115;
  r115.chipCode = 115;
  auto i115 = imagegen::buildImage(r115).image;
  auto blank115 = i115;
  std::fill(blank115.begin() + 0x3000, blank115.begin() + 0x4000, 0x00);
  const auto boot = image113(Form::kBoot, kOldPid, 1, 1);
  // The boot form's custom sector: relative pointer at code + 0x128 (format byte 11 is 0).
  const uint32_t custom113 = static_cast<uint32_t>(
      K::kTypeThreeCode +
      (base::ByteView(boot).be32(K::kTypeThreeCode + K::kCustomPointer113).value_or(0) & 0xFFFFF));
  const uint32_t code113 = static_cast<uint32_t>(K::kTypeThreeCode);
  const Case cases[] = {
      {"Core_062 boot header", 113, 'u', boot, code113, custom113, S_OK, nullptr},
      {"Core_062 plain code", 113, 'u', image113(Form::kNormal, kOldPid, 1, 0), 0, 0x2000, S_OK,
       nullptr},
      {"Core_065", 115, 0, i115, 0x1000, 0x3000, S_OK, nullptr},
      {"Core_065 empty custom sector", 115, 0, blank115, 0x1000, 0x3000, E_NOTIMPL,
       "[DBG] Custom block is empty\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logLines.clear();
    int index = addCamera(c.chip, c.variant, c.flash, kFlashType);
    ASSERT_EQ(open(index), S_OK);
    MyCoreExtBase* core = cam.hand->SelectedCore();
    uint32_t code = 0xDEAD, custom = 0xDEAD;
    std::vector<uint8_t> first(4096);
    if (auto* c062 = dynamic_cast<Core_062*>(core)) {
      EXPECT_EQ(c062->GetDeviceCodeOffset(&code), S_OK);
      EXPECT_EQ(c062->GetDeviceCustomSector(&custom), c.customStatus);
      EXPECT_EQ(c062->ReadDeviceFirstSectorData(first.data()), S_OK);
    } else if (auto* twin = dynamic_cast<Core_062C*>(core)) {
      EXPECT_EQ(twin->GetDeviceCodeOffset(&code), S_OK);
      EXPECT_EQ(twin->GetDeviceCustomSector(&custom), c.customStatus);
      EXPECT_EQ(twin->ReadDeviceFirstSectorData(first.data()), S_OK);
    } else {
      FAIL() << "no core of the family";
    }
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(custom, c.custom);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), c.flash.begin()));
    if (c.line) {
      EXPECT_GE(find(c.line), 0);
    }
    rig.bench().unplug(index);
  }
}

}  // namespace
}  // namespace dltest

namespace dltest {
namespace {

constexpr int kUnnamedPart = 33;  // 128 KB, no size in the part table

class Secure113EdgeTest : public Secure113Test {
 protected:
  LibStatus downloadAs(const std::vector<uint8_t>& image, int flashType) {
    uint8_t stage = 0, percent = 0;
    return cam.Download_FW(image.data(), static_cast<uint32_t>(image.size()), flashType, 0, 0,
                           &stage, &percent, 1, 0, testutil::ProgressValues::receive, nullptr);
  }
  // An opened camera; the faults fail single transfers.
  int cameraOn(SecureMode mode, std::vector<uint8_t> flash, int flashType,
               std::vector<devsim::FailRule> failures = {}) {
    devsim::CameraConfig c;
    c.chipCode = 113;
    c.variant = 'u';
    c.flash.chipCode = 113;
    c.flash.flashType = flashType;
    c.flash.initialContent = std::move(flash);
    c.secure = devsim::SecureConfig{mode, kKey};
    c.faults.failures = std::move(failures);
    int index = addCamera(c);
    EXPECT_EQ(open(index), S_OK);
    return index;
  }
};

// An image with a boot header whose selected entry is set is read as one with boot header and
// extension code (type 3) at any length; shorter than the 0x3000 bytes of that area it is refused
// before anything reaches the camera, on every device mode.
TEST_F(Secure113EdgeTest, BootHeaderImageShorterThanItsAreaIsRefusedBeforeAnythingIsWritten) {
  auto full = image113(Form::kBoot, kNewPid, 2, 2);
  const std::vector<uint8_t> shortImage(full.begin(), full.begin() + 0x1800);
  for (SecureMode mode : {SecureMode::kNormal, SecureMode::kExt, SecureMode::kExtSecure}) {
    SCOPED_TRACE(static_cast<int>(mode));
    logLines.clear();
    const auto factory = factoryFlash(mode);
    int index = cameraOn(mode, factory, kFlashType);
    const auto before = flash(index, 0x110000);
    EXPECT_EQ(downloadAs(shortImage, kFlashType), E_INVALIDARG);
    EXPECT_GE(find("[ERR] Image too short for a boot header and extension code (0x1800 of 0x3000 "
                   "bytes)\r\n"),
              0);
    EXPECT_EQ(flash(index, 0x110000), before);
    rig.bench().unplug(index);
  }
}

// A flash part the tables do not size: a camera in the normal mode still gets the normal
// download (result 11 of the secure attempt).
TEST_F(Secure113EdgeTest, UnknownFlashSizeDoesNotEndTheDownload) {
  int index = cameraOn(SecureMode::kNormal, factoryFlash(SecureMode::kNormal), kUnnamedPart);
  EXPECT_EQ(downloadAs(image113(Form::kNormal, kNewPid, 2, 0), kUnnamedPart), S_OK)
      << errorLines();
  EXPECT_TRUE(logLines.anyContaining("Flash size unknown"));
  EXPECT_GE(find("[TRACE] Device is normal mode, back to normal download\r\n"), 0);
  EXPECT_GE(find("[DBG] Back to normal mode download \r\n"), 0);
  EXPECT_EQ(settled(index).pid, kNewPid);
}

// The bytes after the code run past the end of a 128 KB flash: the erase stops there ("SE : out
// of range!!") and what fits is written; the code itself was written and verified, so the
// download passes.
TEST_F(Secure113EdgeTest, OutOfRangeEndsOnlyTheEraseOfTheBytesAfterTheCode) {
  imagegen::ImageRequest r;
  r.chipCode = 113;
  r.form = "boot";
  r.pid = kNewPid;
  r.subVersion = 2;
  r.extVersion = 1;
  r.size = 0x22000;
  auto fresh = testutil::builtImage(r);
  // The code is the first 0x4000 bytes after the extension area; the rest follows it.
  fresh[K::kTypeThreeCode + K::kCodeLength] = 0;
  fresh[K::kTypeThreeCode + K::kCodeLength + 1] = 0;
  fresh[K::kTypeThreeCode + K::kCodeLength + 2] = 0x40;
  fresh[K::kTypeThreeCode + K::kCodeLength + 3] = 0;
  int index = cameraOn(SecureMode::kExt, image113(Form::kExt, kOldPid, 1, 1), kUnnamedPart);
  EXPECT_EQ(downloadAs(fresh, kUnnamedPart), S_OK) << errorLines();
  EXPECT_EQ(count("[DBG] SE : out of range!!\r\n"), 1);
  const auto content = flash(index, 0x20000);
  EXPECT_TRUE(std::equal(fresh.begin() + K::kTypeThreeCode, fresh.begin() + 0x20000,
                         content.begin() + K::kTypeThreeCode));
}

// The code's percent counts from the code's start, not from the image's: an image with boot
// header and extension code (L = 0x3000 of 0x6000 bytes) starts its code at 5 and stays below
// 50 (from the image's start it would begin at 50).
TEST_F(Secure113EdgeTest, CodeProgressCountsFromTheCode) {
  int index = addSecureCamera(SecureMode::kExtSecure, factoryFlash(SecureMode::kExtSecure));
  ASSERT_EQ(open(index), S_OK);
  imagegen::ImageRequest r;
  r.chipCode = 113;
  r.form = "boot";
  r.pid = kNewPid;
  r.subVersion = 2;
  r.signKey = kKey;
  r.size = 0x6000;
  const auto image = testutil::builtImage(r);
  progress.clear();
  ASSERT_EQ(download(image), S_OK) << errorLines();
  const std::vector<int> values = progress.values();
  EXPECT_TRUE(std::none_of(values.begin(), values.end(), [](int v) { return v >= 50 && v < 100; }))
      << ::testing::PrintToString(values);
  EXPECT_NE(std::find(values.begin(), values.end(), 5), values.end());
  EXPECT_EQ(values.back(), 100);
}

// A secure attempt that ends before its first write still logs its end ("All done").
TEST_F(Secure113EdgeTest, EarlyEndOfTheSecureAttemptLogsAllDone) {
  int index = addSecureCamera(SecureMode::kExtSecure, factoryFlash(SecureMode::kExtSecure));
  ASSERT_EQ(open(index), S_OK);
  auto* core = dynamic_cast<Core_062*>(cam.hand->SelectedCore());
  ASSERT_NE(core, nullptr);
  imagegen::ImageRequest r;
  r.chipCode = 112;  // no chip code 113 type
  auto other = testutil::builtImage(r);
  other.resize(other.size() + 4096, 0xFF);
  DownloadRequest request;
  request.image = other.data();
  request.imageSize = static_cast<uint32_t>(other.size() - 4096);
  request.flashTypeCode = kFlashType;
  logLines.clear();
  EXPECT_EQ(core->Download_FW_Secure(request), E_INVALIDARG);
  EXPECT_GE(find("[DBG] All done\r\n"), 0);
  EXPECT_GE(find("[TRACE] All done, leave secure mode download\r\n"), 0);
  EXPECT_EQ(selectedEntry(index), 0);
}

// Block 0 of the normal-mode download is written once: a failure ends the download with the
// transfer's status after "Write 1st 1K fail.", without retry lines, and leaves a camera that
// does not boot a half-written code.
TEST_F(Secure113EdgeTest, FailedFirstBlockWriteEndsWithItsStatus) {
  const auto old = factoryFlash(SecureMode::kNormal);
  const auto fresh = image113(Form::kNormal, kNewPid, 2, 0);
  uint64_t blockZero = 0;
  {
    int index = cameraOn(SecureMode::kNormal, old, kFlashType);
    ASSERT_EQ(downloadAs(fresh, kFlashType), S_OK) << errorLines();
    // The last block-sized SET of the block control is block 0, written last.
    for (const devsim::TransferRecord& t : rig.bench().camera(index).log()) {
      if (t.query == devsim::UvcQuery::kSetCur && t.selector == 15 && t.length > 4) {
        blockZero = t.number;
      }
    }
    rig.bench().unplug(index);
  }
  ASSERT_GT(blockZero, 0u);
  int index =
      cameraOn(SecureMode::kNormal, old, kFlashType, {{blockZero, devsim::kStatusIoError, false}});
  logLines.clear();
  EXPECT_EQ(downloadAs(fresh, kFlashType), devsim::kStatusIoError);
  EXPECT_EQ(count("[ERR] Write 1st 1K fail.\n"), 1);
  EXPECT_FALSE(logLines.anyContaining("write 0 fail, retry.."));
  EXPECT_EQ(settled(index).pid, kRomPid);
}

// A transfer failure while a sector read loads its command set is reported with the transfer's
// status, never as 87 (an invalid parameter): each command-set load of a download fails once.
TEST_F(Secure113EdgeTest, TransferFailureInASectorReadKeepsItsStatus) {
  const auto old = factoryFlash(SecureMode::kExtSecure);
  const auto fresh = image113(Form::kBoot, kNewPid, 2, 2);
  std::vector<uint64_t> loads;
  {
    int index = cameraOn(SecureMode::kExtSecure, old, kFlashType);
    ASSERT_EQ(downloadAs(fresh, kFlashType), S_OK) << errorLines();
    for (const devsim::TransferRecord& t : rig.bench().camera(index).log()) {
      // The first slot of each command-set load.
      if (t.query == devsim::UvcQuery::kSetCur && t.selector == 7 && !t.data.empty() &&
          t.data[0] == 1) {
        loads.push_back(t.number);
      }
    }
    rig.bench().unplug(index);
  }
  ASSERT_FALSE(loads.empty());
  int failed = 0;
  for (uint64_t n : loads) {
    SCOPED_TRACE("failing transfer " + std::to_string(n));
    int index =
        cameraOn(SecureMode::kExtSecure, old, kFlashType, {{n, devsim::kStatusTimeout, false}});
    const LibStatus s = downloadAs(fresh, kFlashType);
    EXPECT_NE(s, ERROR_INVALID_PARAMETER);
    failed += s == devsim::kStatusTimeout;
    rig.bench().unplug(index);
  }
  EXPECT_GT(failed, 0);
}

}  // namespace
}  // namespace dltest

namespace dltest {
namespace {

// Chip variant "v" runs the extension-code flow as every 113 does: its refusals, and the
// extension-only update that needs no core; but it writes no boot header and no extension code
// for a code that its core (which has no download) cannot write.
TEST_F(Secure113Test, VariantVRunsTheFlowButWritesNothingItsCoreCannotFinish) {
  struct Case {
    const char* name;
    SecureMode mode;
    Form form;
    uint32_t extVersion;  // of the image; the camera's is 1 (0 for secure)
    LibStatus result;
    const char* line;
    bool written;  // the flash changed
  };
  const Case cases[] = {
      {"normal image on a secure camera", SecureMode::kExtSecure, Form::kNormal, 2, kRefused,
       "[TRACE] Cannot write nonsecure FW to secure project.\r\n", false},
      {"newer extension only", SecureMode::kExt, Form::kExt, 2, S_OK,
       "[TRACE] Write prefix and ext 0 ~ 0x3000\r\n", true},
      {"newer extension with code", SecureMode::kExtSecure, Form::kBoot, 2, E_NOTIMPL,
       "[DBG] No download for chip variant v, boot header left alone\r\n", false},
      {"boot header on a normal camera", SecureMode::kNormal, Form::kBoot, 2, E_NOTIMPL,
       "[DBG] No download for chip variant v, boot header left alone\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logLines.clear();
    const auto factory = factoryFlash(c.mode);
    int index = addSecureCamera(c.mode, factory, 'v');
    ASSERT_EQ(open(index), S_OK);
    const auto before = flash(index, 0x110000);
    const auto image = image113(c.form, kNewPid, 2, c.extVersion);
    EXPECT_EQ(download(image), c.result) << errorLines();
    EXPECT_GE(find(c.line), 0) << c.line;
    const auto after = flash(index, 0x110000);
    if (c.written) {
      EXPECT_TRUE(std::equal(image.begin() + B::kHeaderBytes, image.begin() + K::kTypeThreeCode,
                             after.begin() + B::kHeaderBytes));
      EXPECT_EQ(base::ByteView(after).be32(B::kValue), c.extVersion);
    } else {
      EXPECT_EQ(after, before);
    }
    rig.bench().unplug(index);
  }
}

// The privacy table behind the code (same address in image and flash) across a secure download:
// kept when the camera's is the image's, rewritten when the camera has none, an older one or a
// different one, or when UpdateTbl asks for it. The running entry stays as it was.
TEST_F(Secure113Test, PrivacyTableIsKeptOrRewrittenAsItsVersionAndContentSay) {
  constexpr uint32_t kTable = 0x9000;
  struct Case {
    const char* name;
    std::optional<uint32_t> cameraVersion;  // nullopt: the camera has no table
    uint32_t cameraSeed;                    // the same seed as the image: the same table bytes
    uint32_t imageVersion;
    const char* setting;
    const char* line;
    bool rewritten;
  };
  const Case cases[] = {
      {"no table on the camera", std::nullopt, 5, 1, "", "[DBG] Update privacy \r\n", true},
      {"the same table", 1, 5, 1, "", "[DBG] Privacy is match, skip update.\r\n", false},
      {"older table", 1, 5, 2, "", "[DBG] Update privacy \r\n", true},
      {"newer but different table", 3, 5, 2, "",
       "[ERR] Privacy not match, update again.\n", true},
      {"same version, other bytes", 1, 6, 1, "", "[ERR] Privacy not match, update again.\n",
       true},
      {"UpdateTbl with the same table", 1, 5, 1, "[SETTING]\nUpdateTbl=1\n",
       "[DBG] Update privacy \r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logLines.clear();
    writeSettings(c.setting);
    imagegen::ImageRequest r;
    r.chipCode = 113;
    r.form = "boot";
    r.signKey = kKey;
    r.seed = c.cameraSeed;
    r.pid = kOldPid;
    r.subVersion = 1;
    r.acceptedEntry = true;
    r.size = kTable + 0x1000;
    if (c.cameraVersion) {
      r.privacyTable = kTable;
      r.privacyVersion = *c.cameraVersion;
    } else {
      r.size = kTable;  // nothing behind the code: the table reads erased
    }
    const auto camera = testutil::builtImage(r);
    r.seed = 5;
    r.pid = kNewPid;
    r.subVersion = 2;
    r.acceptedEntry = false;
    r.size.reset();
    r.privacyTable = kTable;
    r.privacyVersion = c.imageVersion;
    const auto image = testutil::builtImage(r);
    int index = addSecureCamera(SecureMode::kExtSecure, camera);
    ASSERT_EQ(open(index), S_OK);
    const auto before = flash(index, image.size());
    ASSERT_EQ(download(image), S_OK) << errorLines();
    EXPECT_GE(find(c.line), 0) << c.line;
    EXPECT_EQ(count("[DBG] Update privacy \r\n"), c.rewritten ? 1 : 0);
    const auto after = flash(index, image.size());
    EXPECT_TRUE(std::equal(image.begin() + kTable, image.end(), after.begin() + kTable))
        << "the camera's table is not the image's";
    EXPECT_TRUE(std::equal(before.begin() + K::kTypeThreeCode, before.begin() + kTable,
                           after.begin() + K::kTypeThreeCode))
        << "the running entry changed";
    EXPECT_EQ(settled(index).pid, kNewPid);
    rig.bench().unplug(index);
  }
}

}  // namespace
}  // namespace dltest
