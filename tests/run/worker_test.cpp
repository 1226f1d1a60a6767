// The download worker, the retries and the endings of a run, on the simulator. The attempts
// fail where the camera's flash no longer keeps what is written.
#include "camlib/crypto/firmware_envelope.h"
#include "held_view.h"
#include "run_fixture.h"
#include "tests/support/param_names.h"
#include "tools/imagegen/image_envelope.h"
#include "worn_flash.h"

using namespace camlib;

namespace {

using testutil::firmware;
using testutil::kNewBcd;
using testutil::kOldBcd;

// The shared skip message for fixtures whose downloads need the library's flash queries.
constexpr char kNoFlashQueries[] = "the library's flash queries are not built yet";

// The worn flash makes every download attempt here fail. Because GTEST_SKIP is called in SetUp,
// the test body never runs when the library cannot prepare updates.
class WorkerTest : public testutil::RunFixture {
 public:
  WorkerTest() : RunFixture(testutil::makeWornFlash) {}
  void SetUp() override {
    storeEntry(0, firmware(kNewBcd));
    addCamera(firmware(kOldBcd));
    if (!libraryPreparesUpdates()) GTEST_SKIP() << kNoFlashQueries;
  }
};

// RetryTimes=5 gives one first attempt plus five retries, which is six "Start download progress."
// lines. Each "wait ... i/5" line must come before its "Start retry... i/5" line. The five waits
// of 5000 ms put the virtual clock at 25000 ms or later.
TEST_F(WorkerTest, RetriesFollowRetryTimesWithTheFiveSecondTimer) {
  writeSettings("FailRetry=1\nRetryTimes=5\n");
  app::RunOptions options;
  options.silent = 1;
  start(options);
  EXPECT_EQ(runFor(600'000), 1);
  const std::string log = pane();
  EXPECT_EQ(count(log, "Start download progress.\r\n"), 6u) << log;
  for (int i = 1; i <= 5; ++i) {
    const std::string wait =
        "Download fail, wait 5 seconds and retry..." + std::to_string(i) + "/5\r\n";
    const std::string again = "Start retry... " + std::to_string(i) + "/5\r\n";
    EXPECT_NE(log.find(wait + ""), std::string::npos) << wait;
    EXPECT_LT(log.find(wait), log.find(again)) << again;
  }
  EXPECT_EQ(count(log, "Download fail, stop retry.\r\n"), 1u);
  EXPECT_EQ(run_->retryCount(), 5);
  EXPECT_EQ(resultFile(), "fail");
  // Five retry waits of 5 s at least.
  EXPECT_GE(clock_.nowMs(), 5 * 5000);
}

// FailRetry=1 with RetryTimes=0 allows no retry. The stop line follows the failure directly, with
// no wait line between them.
TEST_F(WorkerTest, NoRetriesLeftMeansOneAttempt) {
  writeSettings("FailRetry=1\nRetryTimes=0\n");
  app::RunOptions options;
  options.silent = 1;
  start(options);
  EXPECT_EQ(runFor(600'000), 1);
  EXPECT_EQ(count(pane(), "Start download progress.\r\n"), 1u);
  EXPECT_NE(pane().find("Download Failed\r\nDownload fail, stop retry.\r\n"), std::string::npos)
      << pane();
}

// The camera is unplugged while the first retry is pending. The retry then finds nothing and ends
// the run with 31, yet the result file still reads "fail", and only the first attempt ever reached
// the download.
TEST_F(WorkerTest, ARetryThatFindsNoCameraFinishesTheRunWithDeviceNotFound) {
  writeSettings("FailRetry=1\nRetryTimes=5\nROMBURN=0\n");
  app::RunOptions options;
  options.silent = 1;
  start(options);
  // The first attempt fails; the retry is due 5 s later.
  EXPECT_EQ(runFor(4000), std::nullopt);
  ASSERT_NE(pane().find("retry...1/5"), std::string::npos) << pane();
  bench_.unplug(0);
  EXPECT_EQ(runFor(600'000), 31);
  EXPECT_EQ(count(pane(), "Start download progress.\r\n"), 1u);
  EXPECT_EQ(resultFile(), "fail");
  EXPECT_TRUE(run_->idle());
  EXPECT_EQ(view_.state().text, "Device not found");
}

// Between the attempts, the camera is put into the streaming state that the "previewing" refusal
// uses. The retry's readiness check then refuses it with 5 before a second download can start.
TEST_F(WorkerTest, ARetryWhoseRequestIsRefusedFinishesTheRunWithThatResult) {
  writeSettings("FailRetry=1\nRetryTimes=5\n");
  app::RunOptions options;
  options.silent = 1;
  start(options);
  EXPECT_EQ(runFor(4000), std::nullopt);
  ASSERT_NE(pane().find("retry...1/5"), std::string::npos) << pane();
  // The camera starts streaming before the retry.
  bench_.camera(0).controller().writeRegister(0x2509, 0x10);
  EXPECT_EQ(runFor(600'000), 5);
  EXPECT_NE(pane().find("Start retry... 1/5\r\n"), std::string::npos);
  EXPECT_NE(pane().find("Please stop preview first.\r\n"), std::string::npos) << pane();
  EXPECT_EQ(count(pane(), "Start download progress.\r\n"), 1u);
  EXPECT_EQ(resultFile(), "fail");
  EXPECT_TRUE(run_->idle());
}

// ended is the exit code the process should end with, or empty when the run should leave the
// window open.
struct EndingCase {
  const char* name;
  app::RunOptions options;
  const char* settings;
  std::optional<int> ended;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const EndingCase& c, std::ostream* os) {
  *os << c.name;
}

// Builds the three start switches that decide how a failed run ends.
app::RunOptions opts(int silent, int autoExecute, int autoClose) {
  app::RunOptions o;
  o.silent = silent;
  o.autoExecute = autoExecute;
  o.autoClose = autoClose;
  return o;
}

// The same setup as WorkerTest, with a worn flash and the same skip, but parameterised over how
// the run ends.
class EndingTest : public testutil::RunFixture, public ::testing::WithParamInterface<EndingCase> {
 public:
  EndingTest() : RunFixture(testutil::makeWornFlash) {}
  void SetUp() override {
    storeEntry(0, firmware(kNewBcd));
    addCamera(firmware(kOldBcd));
    if (!libraryPreparesUpdates()) GTEST_SKIP() << kNoFlashQueries;
  }
};

// The ending is checked twice: through runFor's return value and through ended_, which the fixture
// records. Whichever way the run ends, it writes "fail", goes idle, and re-enables both buttons.
TEST_P(EndingTest, AFailedRunEndsAsTheSwitchesSay) {
  const EndingCase& c = GetParam();
  writeSettings(c.settings);
  start(c.options);
  EXPECT_EQ(runFor(600'000), c.ended);
  EXPECT_EQ(ended_, c.ended);
  EXPECT_EQ(resultFile(), "fail");
  EXPECT_TRUE(run_->idle());
  const auto s = view_.state();
  EXPECT_EQ(s.text, "Download fail");
  EXPECT_TRUE(s.updateEnabled);
  EXPECT_TRUE(s.closeEnabled);
}

// A silent run ends with 1 even when FailStop=1. A windowed automatic run with autoClose stays
// open when FailStop=1 and ends when FailStop=0. Without autoClose it stays open, unless the
// settings turn on AutoClose=1.
INSTANTIATE_TEST_SUITE_P(
    Cases, EndingTest,
    ::testing::Values(
        EndingCase{"silent_ignores_fail_stop", opts(1, 0, 0), "FailRetry=0\nFailStop=1\n", 1},
        EndingCase{"run_close_fail_stop_stays", opts(0, 1, 1), "FailRetry=0\nFailStop=1\n", {}},
        EndingCase{"run_close_ends", opts(0, 1, 1), "FailRetry=0\nFailStop=0\n", 1},
        EndingCase{"run_stays", opts(0, 1, 0), "FailRetry=0\nFailStop=0\n", {}},
        EndingCase{"auto_close_from_settings", opts(0, 1, 0),
                   "FailRetry=0\nFailStop=0\nAutoClose=1\n", 1}),
    testutil::CaseName());

// At 2.5 s the worker has already logged its finish, but the run is not yet idle, has written no
// result and keeps Close disabled. The result file is written only when the run finishes, 2 s
// after the worker, with 1.
TEST_F(WorkerTest, AnAutomaticRunFinishesTwoSecondsAfterTheWorker) {
  writeSettings("FailRetry=0\nFailStop=0\n");
  start(opts(0, 1, 1));
  // Timer 1001 at 1 s starts the worker; its run ends 2 s after it.
  EXPECT_EQ(runFor(2500), std::nullopt);
  ASSERT_NE(pane().find("Download progress finished"), std::string::npos) << pane();
  EXPECT_FALSE(run_->idle());
  EXPECT_EQ(resultFile(), "");
  EXPECT_FALSE(view_.state().closeEnabled);
  EXPECT_EQ(runFor(600'000), 1);
  EXPECT_EQ(resultFile(), "fail");
}

// HeldWorkerView keeps the worker from finishing until release(). While it is held, a close
// request is refused and shows exactly one warning. Once released, the clicked run finishes
// without ending the process and then allows closing. runView_ is set before start() so the run
// uses the held view.
TEST_F(WorkerTest, AClickedRunFinishesAtOnceAndKeepsTheWindow) {
  writeSettings("FailRetry=0\nFailStop=0\nAutoClose=0\n");
  testutil::HeldWorkerView held(view_);
  runView_ = &held;
  start();
  EXPECT_NE(pane().find("Click \"Update\" to download firmware.\r\n"), std::string::npos);
  EXPECT_TRUE(view_.state().updateEnabled);
  run_->onUpdateClicked();
  EXPECT_FALSE(view_.state().updateEnabled);
  EXPECT_FALSE(run_->onCloseRequest());
  ASSERT_EQ(view_.state().messages.size(), 1u);
  EXPECT_EQ(view_.state().messages.back(), "Warning: Download progress is running.");
  held.release();
  EXPECT_EQ(runFor(600'000), std::nullopt);
  EXPECT_EQ(resultFile(), "fail");
  EXPECT_TRUE(run_->onCloseRequest());
  run_.reset();  // before the view it talks to
}

// The retry of a clicked run logs "Enable autoexecute." and runs like an automatic start.
// Afterwards options().autoExecute is back at 0, and the run ends idle after two downloads without
// ending the process.
TEST_F(WorkerTest, AClickedRunRetriesAsAnAutomaticStartAndKeepsItsSwitch) {
  writeSettings("FailRetry=1\nRetryTimes=1\nFailStop=0\n");
  start();
  run_->onUpdateClicked();
  EXPECT_EQ(runFor(600'000), std::nullopt);
  EXPECT_NE(pane().find("Start retry... 1/1\r\nEnable autoexecute.\r\n."), std::string::npos)
      << pane();
  EXPECT_EQ(count(pane(), "Start download progress.\r\n"), 2u);
  EXPECT_EQ(run_->options().autoExecute, 0);
  EXPECT_TRUE(run_->idle());
  EXPECT_EQ(resultFile(), "fail");
}

// Unlike WorkerTest, this fixture keeps the default flash and does not skip when the flash queries
// are missing.
class AutoStartTest : public testutil::RunFixture {
 public:
  void SetUp() override {
    storeEntry(0, firmware(kNewBcd));
    addCamera(firmware(kOldBcd));
  }
};

// Without a plugin, no 2000 ms wait may appear among the clock's recorded waits.
TEST_F(AutoStartTest, WithoutThePluginTheAutomaticStartChecksAtOnce) {
  writeSettings("FailRetry=0\n");
  app::RunOptions options;
  options.silent = 1;
  options.checkOnly = 1;
  start(options);
  runFor(600'000);
  const auto waits = clock_.waits();
  EXPECT_EQ(std::count(waits.begin(), waits.end(), 2000u), 0) << ::testing::PrintToString(waits);
}

// With the test plugin loaded, the very first wait the run asks of the clock is 2000 ms. The test
// is skipped when the plugin file has not been built.
TEST_F(AutoStartTest, WithThePluginTheCheckComesTwoSecondsLater) {
  const std::string plugin = std::string(TARNWICK_BUILD_DIR) + "/tests/plugin/PluginAudio.so";
  if (!std::ifstream(plugin)) GTEST_SKIP() << "test plug-in not built: " << plugin;
  hooks_.pluginName = plugin;
  app::RunOptions options;
  options.silent = 1;
  options.checkOnly = 1;
  start(options);
  EXPECT_EQ(runFor(600'000), 16);
  EXPECT_NE(pane().find("Execute Audio plugin...done\r\n."), std::string::npos) << pane();
  const auto waits = clock_.waits();
  ASSERT_FALSE(waits.empty());
  EXPECT_EQ(waits.front(), 2000u);
}

}  // namespace

namespace {

class UpdateTest : public testutil::RunFixture {};

TEST_F(UpdateTest, AnUpdateSucceedsAndTheCameraThenNeedsNoUpdate) {
  storeEntry(0, firmware(kNewBcd));
  addCamera(firmware(kOldBcd));
  writeSettings("FailRetry=0\n");
  app::RunOptions options;
  options.silent = 1;
  start(options);
  EXPECT_EQ(runFor(600'000), 0) << pane();
  EXPECT_EQ(resultFile(), "pass");
  EXPECT_NE(pane().find("Download Success\r\n"), std::string::npos) << pane();
  EXPECT_EQ(view_.state().text, "Success");

  // A second process: check-only now finds the new firmware.
  run_.reset();
  loop_.quit(-1);
  app::VirtualEventLoop loop;
  app::RunOptions check;
  check.silent = 1;
  check.checkOnly = 1;
  package_ = std::make_unique<app::FirmwarePackage>(exe_, [](std::string_view) {});
  std::optional<int32_t> ended;
  app::RunHooks hooks = hooks_;
  hooks.endProcess = [&](int32_t code) {
    ended = code;
    loop.quit(code);
  };
  app::UpdateRun again(check, *package_, view_, loop, hooks);
  again.initialise();
  // The check-only run in the second process finds the camera on the new firmware and answers 15.
  EXPECT_EQ(loop.runFor(600'000'000), 15);
}

// A camera that arrives while an automatic run waits after a check that found none (the finish
// 2 s after that check is pending): the arrival's check starts the update, and the run ends as
// a finished run ends, with its result file, not when the earlier finish was due (which would
// end the process in the middle of the download).
struct ArrivalCase {
  // One start mode for the arrival test; only the silent switch differs between the cases.
  const char* name;
  app::RunOptions options;
};
void PrintTo(const ArrivalCase& c, std::ostream* os) {
  *os << c.name;
}

// An automatic start that closes on its own. silent chooses between a silent run and a windowed
// one.
app::RunOptions automatic(int32_t silent) {
  app::RunOptions o;
  o.silent = silent;
  o.autoExecute = 1;
  o.autoClose = 1;
  return o;
}

class ArrivalWhileWaitingTest : public testutil::RunFixture,
                                public ::testing::WithParamInterface<ArrivalCase> {};

// The camera is unplugged before start(). Plugging it back in and delivering the arrival while the
// 3 s finish is pending must lead to a single successful download, a result of 0, "pass" in the
// result file and the new bcd on the camera.
TEST_P(ArrivalWhileWaitingTest, TheArrivedCameraIsUpdatedAndTheRunEndsWithItsResult) {
  storeEntry(0, firmware(kNewBcd));
  const int index = addCamera(firmware(kOldBcd));
  writeSettings("FailRetry=0\nFailStop=0\n");
  bench_.unplug(index);
  start(GetParam().options);
  // The automatic check at 1 s finds nothing; the finish is due at 3 s.
  EXPECT_EQ(runFor(1500), std::nullopt);
  ASSERT_NE(pane().find("Device not found"), std::string::npos) << pane();
  bench_.plug(index);
  run_->onDeviceArrival();  // what the hot-plug source delivers
  EXPECT_EQ(runFor(600'000), 0) << pane();
  EXPECT_EQ(resultFile(), "pass");
  EXPECT_EQ(count(pane(), "Download Success\r\n"), 1u) << pane();
  EXPECT_EQ(bench_.device(*bench_.deviceIdOf(index))->bcdDevice, kNewBcd);
}

INSTANTIATE_TEST_SUITE_P(Modes, ArrivalWhileWaitingTest,
                         ::testing::Values(ArrivalCase{"silent", automatic(1)},
                                           ArrivalCase{"window_run_close", automatic(0)}),
                         testutil::CaseName());

}  // namespace

namespace {

// Released firmware travels in its envelope, encrypted or plain; the camera ends up holding the
// image inside it. A tampered envelope fails its digest check before anything is written.
enum class Wrap { Encrypted, Plain, Tampered };

// One envelope variant, named for the test listings.
struct EnvelopeCase {
  const char* name;
  Wrap wrap;
};
void PrintTo(const EnvelopeCase& c, std::ostream* os) {
  *os << c.name;
}

// The Plain variant decrypts the envelope with FWDecryption and resizes the result to the
// envelope's length. The Tampered variant flips the lowest bit of the middle byte; for a 1000-byte
// envelope that is byte 500.
std::vector<uint8_t> enveloped(const std::vector<uint8_t>& image, Wrap wrap) {
  imagegen::BuildResult wrapped = imagegen::wrapInEnvelope(image);
  EXPECT_TRUE(wrapped.ok()) << wrapped.error;
  std::vector<uint8_t> bytes = wrapped.image;
  if (wrap == Wrap::Plain) {
    std::vector<uint8_t> plain;
    EXPECT_EQ(FWDecryption(bytes.data(), static_cast<uint32_t>(bytes.size()), &plain), S_OK);
    plain.resize(bytes.size());
    bytes = plain;
  }
  if (wrap == Wrap::Tampered) bytes[bytes.size() / 2] ^= 0x01;
  return bytes;
}

class EnvelopeUpdateTest : public testutil::RunFixture,
                           public ::testing::WithParamInterface<EnvelopeCase> {};

// The flash is read after the run in every case. A tampered envelope must end with a nonzero code
// and "fail", leave the old image at the start of the flash, and be reported as a parse failure.
// The other variants must place the inner image at offset 0 and bring the camera back with the new
// bcd.
TEST_P(EnvelopeUpdateTest, UpdatesWithTheImageInsideOrRefusesATamperedOne) {
  const std::vector<uint8_t> image = firmware(kNewBcd);
  const std::vector<uint8_t> old = firmware(kOldBcd);
  storeEntry(0, enveloped(image, GetParam().wrap));
  const int index = addCamera(old);
  writeSettings("FailRetry=0\n");
  app::RunOptions options;
  options.silent = 1;
  start(options);
  const std::optional<int> code = runFor(600'000);
  const auto flash = bench_.camera(index).controller().flash().contents();
  // This guarantees that the std::equal comparisons below never read past the end of the flash
  // contents.
  ASSERT_GE(flash.size(), image.size());
  if (GetParam().wrap == Wrap::Tampered) {
    EXPECT_NE(code, 0) << pane();
    EXPECT_EQ(resultFile(), "fail");
    EXPECT_TRUE(std::equal(old.begin(), old.end(), flash.begin())) << "flash touched";
    // The envelope check fails when the image is parsed: no camera is opened for it.
    EXPECT_NE(pane().find("Firmware parse fail"), std::string::npos) << pane();
    return;
  }
  EXPECT_EQ(code, 0) << pane();
  EXPECT_EQ(resultFile(), "pass");
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
  EXPECT_EQ(bench_.device(*bench_.deviceIdOf(index))->bcdDevice, kNewBcd);
}

// Encrypted and plain envelopes must both update the camera; the tampered one must be refused.
INSTANTIATE_TEST_SUITE_P(Wraps, EnvelopeUpdateTest,
                         ::testing::Values(EnvelopeCase{"encrypted", Wrap::Encrypted},
                                           EnvelopeCase{"plain", Wrap::Plain},
                                           EnvelopeCase{"tampered", Wrap::Tampered}),
                         testutil::CaseName());

}  // namespace
