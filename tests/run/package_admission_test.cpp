// A package the tool may not use, in the window's run: every device check refuses it before a
// camera is opened, the log says why each time, the standard error once, and a package the
// trusted keys allow updates as ever.
#include <sys/stat.h>

#include <filesystem>

#include "tests/run/run_fixture.h"
#include "tests/trust/key_pair.h"
#include "trust/package_signing.h"

namespace {

using testutil::bytesOf;
using testutil::writeFile;

// Each test starts from the same setup: old firmware on one camera, new firmware as package entry
// 0, and a keys folder with a require-signature marker that the run uses as its trusted-keys
// folder.
class PackageAdmissionRun : public testutil::RunFixture {
 protected:
  void SetUp() override {
    writeSettings("OutputResult=1\nFailRetry=0\n");
    camera_ = addCamera(testutil::firmware(testutil::kOldBcd));
    storeEntry(0, testutil::firmware(testutil::kNewBcd));
    keys_ = dir_.file("keys");
    // The folder is made inside the test's temporary directory, so each test gets a fresh one with
    // no keys.
    std::filesystem::create_directory(keys_);
    ::chmod(keys_.c_str(), 0755);
    // An empty require-signature file is enough to make the run refuse an unsigned package, as the
    // expected reason text shows.
    writeFile(keys_ + "/require-signature", {});
    hooks_.trustedKeysFolder = keys_;
    // Every standard error line the run emits is collected here, so the test can check that the
    // refusal is reported only once.
    hooks_.errorOutput = [this](std::string_view line) { errors_.emplace_back(line); };
  }

  // The bench index of the camera, used to read its transfer log and its flash.
  int camera_ = -1;
  std::string keys_;
  std::vector<std::string> errors_;
};

TEST_F(PackageAdmissionRun, EveryCheckRefusesBeforeACameraIsOpenedAndStandardErrorHearsItOnce) {
  start();  // the window's initialisation runs the first check
  const std::string reason = "The firmware package is not signed and " + keys_ +
                             "/require-signature requires a package signed with a trusted key. "
                             "Nothing is written to the camera.\r\n";
  // Status 11 and "Invalid binary" already hold after initialise, because the window's
  // initialisation ran the first check.
  EXPECT_EQ(run_->status(), 11);
  EXPECT_EQ(view_.state().text, "Invalid binary");
  EXPECT_FALSE(view_.state().updateEnabled);
  // Two more checks, by click and by device arrival, bring the pane to three copies of the reason.
  run_->onCheckClicked();
  run_->onDeviceArrival();
  EXPECT_EQ(count(pane(), reason), 3u) << pane();
  ASSERT_EQ(errors_.size(), 1u);
  // The collected line has no trailing CRLF; the pane's copy does.
  EXPECT_EQ(errors_[0] + "\r\n", reason);
  EXPECT_EQ(resultFile(), "fail");
  EXPECT_TRUE(bench_.camera(camera_).log().empty()) << "a transfer reached the camera";
}

TEST_F(PackageAdmissionRun, APackageSignedWithATrustedKeyUpdatesTheCamera) {
  const testutil::PemKeyPair pair = testutil::makeKeyPair();
  writeFile(dir_.file("signing.key"), bytesOf(pair.privatePem));
  writeFile(keys_ + "/factory.pem", bytesOf(pair.publicPem));
  std::string error;
  const auto key = trust::readPrivateKeyFile(dir_.file("signing.key"), &error);
  ASSERT_TRUE(key) << error;
  // The package is signed in place with the private key whose public half sits in the keys folder
  // as factory.pem.
  ASSERT_TRUE(trust::signPackageFile(exe_, *key, &error)) << error;

  app::RunOptions options;
  options.silent = 1;
  start(options);
  EXPECT_EQ(runFor(120000), 0) << pane();
  EXPECT_NE(pane().find("The firmware package is signed with the trusted key "), std::string::npos)
      << pane();
  EXPECT_TRUE(errors_.empty());
  const std::vector<uint8_t> fresh = testutil::firmware(testutil::kNewBcd);
  // Only the first fresh.size() bytes of flash are compared against the new image.
  EXPECT_TRUE(rig_.flashHead(camera_, fresh.size()) == fresh);
}

}  // namespace
