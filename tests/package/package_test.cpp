/*
 * Checks how the firmware package reader loads entries kept as resources in an executable. Each
 * entry is a group of resources under one id: the binary (stored encrypted and padded), its
 * length, its name and its digest. The fixture stores entries into exe_. Each test builds a reader
 * with package(), counts entries with EnumeratePackage and loads one with LoadPackageEntry into an
 * app::RunFirmware, whose buffer, length and digest are then checked with VerifyEntryDigest. Later
 * tests cover the target device list, the information report and dump, and the embedded settings,
 * which are read through a temporary file.
 */
#include "package/package.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/settings.h"
#include "base/strings.h"
#include "package_fixture.h"
#include "sys/resource_store.h"

namespace {

using editor::kTypeBin;
using editor::kTypeDigest;
using editor::kTypeLen;
using editor::kTypeName;
using editor::kTypeRcdata;
using testutil::bytesOf;
using testutil::readFile;

class PackageTest : public testutil::PackageFixture {};

TEST_F(PackageTest, StoredEntryLoadsWithItsLengthPaddingAndDigest) {
  // Entry n is stored under resource id 1000 + n; the returned bytes are the plain firmware, used
  // below to check what the load gives back.
  const auto fw = storeEntry(0, "camera_fw_v2", 122962, 1);
  const auto other = storeEntry(1, "other", 100, 2);

  // The resources as stored.
  const auto store = sys::ResourceStore::open(exe_);
  ASSERT_TRUE(store.ok());
  // The stored binary is the length rounded up to a multiple of 16: 122962 / 16 = 7685.125, so
  // 7686 * 16 = 122976.
  EXPECT_EQ(store.find(kTypeBin, 1000)->data.size(), 122976u);
  // The length is kept as four big-endian bytes: 0x0001E052 = 65536 + 57426 = 122962.
  EXPECT_EQ(store.find(kTypeLen, 1000)->data, (std::vector<uint8_t>{0x00, 0x01, 0xE0, 0x52}));
  EXPECT_EQ(store.find(kTypeName, 1000)->data, bytesOf("camera_fw_v2"));
  EXPECT_EQ(store.find(kTypeDigest, 1000)->data.size(), 32u);
  EXPECT_NE(std::vector<uint8_t>(store.find(kTypeBin, 1000)->data.begin(),
                                 store.find(kTypeBin, 1000)->data.begin() + 64),
            std::vector<uint8_t>(fw.begin(), fw.begin() + 64));  // stored encrypted

  auto p = package();
  EXPECT_EQ(p.EnumeratePackage(), 2);
  app::RunFirmware run;
  const auto load = p.LoadPackageEntry(0, run);
  ASSERT_TRUE(load.ok) << load.log;
  EXPECT_EQ(run.length, 122962u);
  // The loaded buffer holds the padded image plus 0x6000 more bytes; everything from the true
  // length on is 0xFF, as the next check shows.
  ASSERT_EQ(run.buffer.size(), 122976u + 0x6000);
  EXPECT_TRUE(std::equal(fw.begin(), fw.end(), run.buffer.begin()));
  EXPECT_TRUE(std::all_of(run.buffer.begin() + 122962, run.buffer.end(),
                          [](uint8_t b) { return b == 0xFF; }));
  // Zero means the digest matches the first run.length bytes of the buffer.
  EXPECT_EQ(
      app::VerifyEntryDigest(run.buffer.data(), run.length, run.digest.data(), run.digest.size()),
      0);

  // Loading the next entry into the same run replaces its length and contents.
  ASSERT_TRUE(p.LoadPackageEntry(1, run).ok);
  EXPECT_EQ(run.length, 100u);
  EXPECT_TRUE(std::equal(other.begin(), other.end(), run.buffer.begin()));
  // Nothing was reported through the fixture's message callback while loading.
  EXPECT_EQ(readerSaid_, "");
}

TEST_F(PackageTest, DigestOfAnotherFirmwareIsRefused) {
  storeEntry(0, "a", 5000, 1);
  storeEntry(1, "b", 5000, 2);
  // Entry 0 now carries entry 1's digest.
  const auto digestOfB = sys::ResourceStore::open(exe_).find(kTypeDigest, 1001)->data;
  storeRaw(kTypeDigest, 1000, digestOfB, false);

  auto p = package();
  app::RunFirmware run;
  // Loading still succeeds with the wrong digest; the mismatch shows only when the caller verifies
  // it.
  ASSERT_TRUE(p.LoadPackageEntry(0, run).ok);
  EXPECT_NE(
      app::VerifyEntryDigest(run.buffer.data(), run.length, run.digest.data(), run.digest.size()),
      0);
  ASSERT_TRUE(p.LoadPackageEntry(1, run).ok);  // the next entry is still intact
  EXPECT_EQ(
      app::VerifyEntryDigest(run.buffer.data(), run.length, run.digest.data(), run.digest.size()),
      0);
  // A changed byte of the firmware is caught as well, and so is a digest cut short.
  run.buffer[4999] ^= 1;
  EXPECT_NE(
      app::VerifyEntryDigest(run.buffer.data(), run.length, run.digest.data(), run.digest.size()),
      0);
  // With the byte restored, the next check can fail only because of the shorter digest size.
  run.buffer[4999] ^= 1;
  EXPECT_NE(app::VerifyEntryDigest(run.buffer.data(), run.length, run.digest.data(), 16), 0);
}

TEST_F(PackageTest, BrokenEntriesFailWithTheirResultAndMessage) {
  // Each case damages a freshly stored entry 0 and names the result code and log text
  // LoadPackageEntry must return.
  struct Case {
    const char* name;
    std::function<void(PackageTest&)> breakIt;
    int result;
    const char* log;
  };
  // A missing resource reports its own message, while a one-byte placeholder fails with the same
  // code but no message. Code 9 belongs to the length and binary, 10 to the digest. A length of
  // 0x00100000 exceeds what is stored, and a length of zero is refused as unknown firmware.
  const Case cases[] = {
      {"LEN missing", [](auto& t) { t.removeResource(kTypeLen, 1000); }, 9,
       "Load binary length fail\r\n"},
      {"LEN placeholder", [](auto& t) { t.storeRaw(kTypeLen, 1000, {0}, false); }, 9, ""},
      {"BIN missing", [](auto& t) { t.removeResource(kTypeBin, 1000); }, 9, "Load binary fail\r\n"},
      {"BIN placeholder", [](auto& t) { t.storeRaw(kTypeBin, 1000, {0}, false); }, 9, ""},
      {"SLFALL missing", [](auto& t) { t.removeResource(kTypeDigest, 1000); }, 10,
       "Load binary slf fail\r\n"},
      {"SLFALL placeholder", [](auto& t) { t.storeRaw(kTypeDigest, 1000, {0}, false); }, 10, ""},
      {"LEN beyond the image",
       [](auto& t) {
         t.storeRaw(kTypeLen, 1000, {0x00, 0x10, 0x00, 0x00}, false);
       },
       9, "Load binary length fail\r\n"},
      {"LEN of zero",
       [](auto& t) {
         t.storeRaw(kTypeLen, 1000, {0, 0, 0, 0}, false);
       },
       9, "Unknown firmware\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Storing the entry again each round undoes the previous case's damage before the next case is
    // applied.
    storeEntry(0, "fw", 3000, 5);
    c.breakIt(*this);
    const auto before = readFile(exe_);
    auto p = package();
    app::RunFirmware run;
    const auto load = p.LoadPackageEntry(0, run);
    EXPECT_FALSE(load.ok);
    EXPECT_EQ(load.result, c.result);
    EXPECT_EQ(load.log, c.log);
    // A failed load leaves the run's buffer empty.
    EXPECT_TRUE(run.buffer.empty());
    EXPECT_EQ(readFile(exe_), before);  // reading never changes the package
  }
}

TEST_F(PackageTest, EntriesAreCountedByNameAndLoadedById) {
  // Only id 1001 exists. The count follows the stored entries while loading goes by id, so index 0
  // fails on its missing length and 5000 finds nothing.
  storeEntry(1, "only", 400, 3);  // no entry 0
  auto p = package();
  EXPECT_EQ(p.EnumeratePackage(), 1);
  app::RunFirmware run;
  EXPECT_EQ(p.LoadPackageEntry(0, run).log, "Load binary length fail\r\n");
  EXPECT_TRUE(p.LoadPackageEntry(1, run).ok);
  EXPECT_FALSE(p.LoadPackageEntry(5000, run).ok);
}

TEST_F(PackageTest, DamagedPackageHasNoEntriesAndStaysUntouched) {
  storeEntry(0, "fw", 3000, 5);
  auto bytes = readFile(exe_);
  // Flipping one byte of stored data marks the whole store damaged, so no entry is counted or
  // loaded.
  bytes[40] ^= 0xFF;  // inside the first resource's data
  testutil::writeFile(exe_, bytes);
  auto p = package();
  EXPECT_EQ(p.EnumeratePackage(), 0);
  EXPECT_EQ(p.status(), sys::StoreStatus::kDamaged);
  app::RunFirmware run;
  EXPECT_FALSE(p.LoadPackageEntry(0, run).ok);
  EXPECT_EQ(readFile(exe_), bytes);
}

TEST_F(PackageTest, TargetListRoundTripsAndMalformedListsAreEmpty) {
  const std::vector<editor::TargetIdentity> targets = {{0x2E7B, 0x0C42}, {0x1234, 0xABCD}};
  // Each target is two 16-bit words, stored in RCDATA resource 158 after a 10-byte header: 10 + 2
  // * 4 = 18 bytes, encrypted into 32.
  ASSERT_TRUE(writer().StoreTargetDeviceList(targets));
  auto p = package();
  p.LoadTargetDeviceList();
  EXPECT_EQ(p.targetWords(), (std::vector<uint16_t>{0x2E7B, 0x0C42, 0x1234, 0xABCD}));
  EXPECT_EQ(sys::ResourceStore::open(exe_).find(kTypeRcdata, 158)->data.size(), 32u);

  ASSERT_TRUE(writer().StoreTargetDeviceList({}));  // empty: 10 bytes, 16 encrypted
  EXPECT_EQ(sys::ResourceStore::open(exe_).find(kTypeRcdata, 158)->data.size(), 16u);
  p = package();
  p.LoadTargetDeviceList();
  EXPECT_TRUE(p.targetWords().empty());

  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    std::vector<uint16_t> expected;
  };
  // These bytes are stored encrypted, as the last argument to storeRaw is true. The first case's
  // 8-byte mark differs from the second's in its last byte, so it yields no words. The second
  // claims 0x03E8 = 1000 words but holds two, and the load keeps only what the decrypted 16 bytes
  // contain.
  const Case cases[] = {
      {"wrong mark", {'0', '1', '2', '3', '7', '7', '8', '9', 2, 0, 1, 0, 2, 0}, {}},
      {"count beyond the data",
       {'0', '1', '2', '3', '7', '7', '8', '8', 0xE8, 0x03, 1, 0, 2, 0},
       {1, 2, 0}},  // the zeros that complete the cipher block count as stored words
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storeRaw(kTypeRcdata, 158, c.data, true);
    p = package();
    p.LoadTargetDeviceList();
    EXPECT_EQ(p.targetWords(), c.expected);
  }
  // With the resource gone the list is empty.
  removeResource(kTypeRcdata, 158);
  p = package();
  p.LoadTargetDeviceList();
  EXPECT_TRUE(p.targetWords().empty());
}

// The report and the dump of the editor's information pane; runs in a folder of its own.
class DescribeTest : public testutil::PackageFixture {
 protected:
  // Each test runs with work_ as the current directory, so dumps land inside the fixture's folder;
  // TearDown restores the previous directory so later tests are not affected.
  void SetUp() override {
    PackageFixture::SetUp();
    work_ = dir_.file("work");
    std::filesystem::create_directory(work_);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(work_);
  }
  void TearDown() override { std::filesystem::current_path(old_); }
  std::string work_;
  std::filesystem::path old_;
};

TEST_F(DescribeTest, ReportsAndDumpsIntoAFolderOfTheCurrentDirectory) {
  const auto fw = storeEntry(0, "fw_a", 40, 9);
  std::string firstBytes;
  // The report shows the first 16 bytes in hex, each followed by a space, and the size 40 as 0x28.
  for (int i = 0; i < 16; ++i) firstBytes += base::format("%02X ", fw[i]);
  const std::string tail =
      "Binary buffer: \r\n\t" + firstBytes + "...\r\nBinary size: 0x28 \r\n\t...\r\n";

  // With dump false only the report is built, so the folder stays empty.
  std::string report = app::DescribePackageEntry(package(), 0, false);
  EXPECT_TRUE(base::startsWith(report, "information of \"0_fw_a\"\r\n\tVID: 0x")) << report;
  EXPECT_TRUE(base::endsWith(report, tail)) << report;
  EXPECT_TRUE(std::filesystem::is_empty(work_));

  // With dump true the image is written to <index>_<name>/sf.bin under the current directory.
  app::DescribePackageEntry(package(), 0, true);
  auto dumped = readFile(work_ + "/0_fw_a/sf.bin");
  auto expected = fw;
  // 40 bytes rounded up to a multiple of 16 give 48.
  expected.resize(48, 0xFF);  // the whole stored image, padding included
  EXPECT_EQ(dumped, expected);

  // A one-byte binary makes the entry unreadable, which the report marks as N/A; an index with no
  // entry gives only the buffer-size message.
  storeRaw(kTypeBin, 1000, {0x55}, false);
  report = app::DescribePackageEntry(package(), 0, false);
  EXPECT_TRUE(base::startsWith(report, "information of \"0_fw_a\" is N/A\r\n")) << report;
  EXPECT_EQ(app::DescribePackageEntry(package(), 7, false), "Invalid buffer size.\r\n");
}

TEST_F(DescribeTest, EntryNameCannotLeaveTheCurrentDirectory) {
  storeEntry(0, "fw", 40, 9);
  // Slashes in the stored name become underscores, so the dump folder stays one level under work_;
  // entryLabel replaces backslash and newline the same way.
  storeRaw(kTypeName, 1000, bytesOf("../../escape/x"), false);
  app::DescribePackageEntry(package(), 0, true);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("escape")));
  EXPECT_TRUE(std::filesystem::exists(work_ + "/0_.._.._escape_x/sf.bin"));
  EXPECT_EQ(app::entryLabel(3, std::string("a\\b\nc", 5)), "3_a_b_c");

  // A folder name that is a planted link is not followed.
  std::filesystem::create_directory(dir_.file("elsewhere"));
  std::filesystem::create_directory_symlink(dir_.file("elsewhere"), work_ + "/0_linked");
  storeRaw(kTypeName, 1000, bytesOf("linked"), false);
  app::DescribePackageEntry(package(), 0, true);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("elsewhere/sf.bin")));
}

// The settings embedded in the package are used only when no settings file exists, through a
// temporary file that does not outlive the reading.
class EmbeddedSettingsTest : public testutil::PackageFixture {
 protected:
  // TMPDIR is pointed at tmp_ so the temporary settings file can be watched; TearDown restores or
  // unsets it as it was before.
  void SetUp() override {
    PackageFixture::SetUp();
    tmp_ = dir_.file("tmp");
    std::filesystem::create_directory(tmp_);
    const char* old = std::getenv("TMPDIR");
    oldTmp_ = old ? old : "";
    ::setenv("TMPDIR", tmp_.c_str(), 1);
  }
  void TearDown() override {
    if (oldTmp_.empty())
      ::unsetenv("TMPDIR");
    else
      ::setenv("TMPDIR", oldTmp_.c_str(), 1);
  }
  // Mirrors the fields ReadSettings fills, with the command line's starting values.
  struct Options {
    int32_t autoClose = 0, autoExecute = 0, failStop = 0, romSearch = 0, eraseSize = 0;
    int32_t writeResultFile = 0, forceUpdate = 0, retryOnFailure = 0, saveLog = 1;
    int32_t powerCheck = 0;
    uint16_t retryTimes = 5;
  };
  Options read() {
    Options o;
    // dir_ holds no setting.ini unless a test writes one, so by default the package's embedded
    // copy is the source.
    app::ReadSettings(dir_.path(), package(), o, [](std::string_view) {});
    return o;
  }
  std::string tmp_;
  std::string oldTmp_;
};

TEST_F(EmbeddedSettingsTest, EmbeddedCopyIsTheFallbackAndLeavesNoTemporaryFile) {
  const std::string text = "[SETTING]\r\nRetryTimes=3\r\ncheckac=2\r\n";
  // RetryTimes and checkac from the embedded copy reach retryTimes and powerCheck, and the
  // temporary file is gone once reading ends.
  ASSERT_TRUE(writer().StoreEmbeddedSettings(text));
  Options o = read();
  EXPECT_EQ(o.retryTimes, 3);
  EXPECT_EQ(o.powerCheck, 2);
  EXPECT_TRUE(std::filesystem::is_empty(tmp_));

  // A file beside the executable wins completely: its missing keys take the defaults.
  testutil::writeFile(dir_.file("setting.ini"), bytesOf("[SETTING]\ncheckac=1\n"));
  o = read();
  // retryTimes falls back to 5 because the file lacks the key, even though the embedded copy sets
  // it to 3.
  EXPECT_EQ(o.retryTimes, 5);
  EXPECT_EQ(o.powerCheck, 1);
  EXPECT_TRUE(std::filesystem::is_empty(tmp_));
}

TEST_F(EmbeddedSettingsTest, TemporaryCopyIsOwnerOnlyAndEndsAtTheFirstZero) {
  // 30 bytes: the text runs up to an embedded zero, followed by bytes that must not reach the
  // file.
  const std::string text = std::string("[SETTING]\nFailStop=0\n\0garbage", 30);
  ASSERT_TRUE(writer().StoreEmbeddedSettings(text));
  // The returned path is left on disk for the caller, which removes it below.
  const std::string path = app::writeEmbeddedSettingsFile(package());
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.rfind(tmp_ + "/", 0), 0u);
  EXPECT_EQ(readFile(path), bytesOf("[SETTING]\nFailStop=0\n"));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Only the owner may read and write the temporary file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::unlink(path.c_str());
}

}  // namespace
