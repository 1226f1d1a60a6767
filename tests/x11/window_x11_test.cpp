// The real tarnwick on a real X server with a simulation bench: the window comes up, "Update"
// writes the simulated camera's flash, and the bar shows each result look in its colours, as
// the screen shows it. Plugging a camera into the bench checks it again; the eight-key code
// ends the tool for the editor. Runs without a display (silent, or falling back) need none.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QGuiApplication>
#include <QProcess>
#include <filesystem>
#include <fstream>
#include <memory>

#include "package/package_writer.h"
#include "tests/support/images.h"
#include "tests/support/temp_dir.h"
#include "x11_rig.h"

namespace {

using x11test::barOf;
using x11test::countOf;
using x11test::waitFor;

const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kGrey = qRgb(100, 100, 100);
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kWhite = qRgb(255, 255, 255);

constexpr int kWindowMs = 15'000;
constexpr int kDownloadMs = 90'000;
constexpr uint16_t kVid = 0x1BCF;
constexpr uint16_t kPid = 0x2C99;

std::vector<uint8_t> image(uint16_t bcd) {
  imagegen::ImageRequest request;
  request.chipCode = 112;
  request.vid = kVid;
  request.pid = kPid;
  request.bcdDevice = bcd;
  request.seed = bcd;
  return testutil::builtImage(request);
}

std::string tarnwickBinary() {
  return std::string(TARNWICK_BUILD_DIR) + "/app/tarnwick";
}

// A packaged tarnwick in a folder of its own, with its settings, a bench and a plug file.
class Bench {
 public:
  Bench(const std::string& benchExtra, const std::string& settings) {
    exe_ = dir_.file("tarnwick");
    std::filesystem::copy_file(tarnwickBinary(), exe_);
    ::chmod(exe_.c_str(), 0755);
    package_ = image(0x0200);
    testutil::writeFile(dir_.file("firmware.bin"), package_);
    editor::PackageWriter writer(exe_, [](std::string_view) {});
    EXPECT_TRUE(writer.StoreEntry(0, dir_.file("firmware.bin"), "demo").ok);
    EXPECT_TRUE(writer.StoreTitle(u"Tarnwick demo", sys::kLanguageNeutral));
    testutil::writeFile(dir_.file("camera-flash.bin"), image(0x0102));
    write("setting.ini", "[SETTING]\r\nOutputResult=1\r\nSaveLog=1\r\n" + settings);
    write("bench.ini",
          "[camera.1]\nchip = 112\nflash = 44\nflash_file = camera-flash.bin\n" + benchExtra);
    write("plug", "");
  }

  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_.file(name), std::ios::binary) << text;
  }
  void plug(const std::string& line) {
    std::ofstream(dir_.file("plug"), std::ios::app) << line << "\n";
  }
  std::string read(const std::string& name) const {
    auto bytes = testutil::readFile(dir_.file(name));
    return std::string(bytes.begin(), bytes.end());
  }
  bool flashHoldsThePackage() const {
    auto flash = testutil::readFile(dir_.file("camera-flash.bin"));
    return flash.size() >= package_.size() &&
           std::equal(package_.begin(), package_.end(), flash.begin());
  }

  // Makes the tool a copy as built or installed: no package, no firmware.
  void unpack() {
    std::filesystem::copy_file(tarnwickBinary(), exe_,
                               std::filesystem::copy_options::overwrite_existing);
    ::chmod(exe_.c_str(), 0755);
  }
  bool flashUntouched() const {
    const std::vector<uint8_t> old = image(0x0102);
    return read("camera-flash.bin") == std::string(old.begin(), old.end());
  }

  // Starts the tool; display "" runs it without any. On the virtual clock of the simulation
  // (TARNWICK_SIM_CLOCK=virtual) its waits pass at once.
  void start(const QStringList& arguments, const std::string& display, bool virtualClock = false) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.remove("WAYLAND_DISPLAY");
    if (!display.empty()) env.insert("DISPLAY", QString::fromStdString(display));
    env.insert("TARNWICK_SIM", QString::fromStdString(dir_.file("bench.ini")));
    env.insert("TARNWICK_SIM_PLUG", QString::fromStdString(dir_.file("plug")));
    env.remove("TARNWICK_SIM_CLOCK");
    if (virtualClock) env.insert("TARNWICK_SIM_CLOCK", "virtual");
    // A lock of its own, apart from any other tarnwick of the machine.
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir_.path()));
    process_.setProcessEnvironment(env);
    process_.start(QString::fromStdString(exe_), arguments);
    ASSERT_TRUE(process_.waitForStarted(5000));
  }
  // The exit code once the tool has ended, within the time.
  std::optional<int> finish(int timeoutMs) {
    if (!process_.waitForFinished(timeoutMs)) return std::nullopt;
    return process_.exitCode();
  }
  QString errors() { return QString::fromUtf8(process_.readAllStandardError()); }
  void terminate() { process_.terminate(); }
  size_t count(const std::string& name, const std::string& what) const {
    const std::string text = read(name);
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  ~Bench() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }

 private:
  testutil::TempDir dir_;
  std::string exe_;
  std::vector<uint8_t> package_;
  QProcess process_;
};

// The window on the test's X server. The bar is found on the screen by its colour; "Update"
// lies on the bar's line, at its place in the template.
class WindowX11Test : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    if (x11test::findTool("xdotool").empty()) {
      reason_ = "xdotool is not installed";
      return;
    }
    server_.reset(x11test::XServer::start(&reason_));
    if (!server_) return;
    qputenv("DISPLAY", QByteArray::fromStdString(server_->display()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    app_ = std::make_unique<QGuiApplication>(argc_, argv_);
  }
  static void TearDownTestSuite() {
    app_.reset();
    server_.reset();
  }

 protected:
  void SetUp() override {
    if (!server_) GTEST_SKIP() << reason_;
  }

  // Waits until the bar shows that colour; its inner rectangle.
  std::optional<QRect> waitForBar(QRgb colour, int timeoutMs) {
    std::optional<QRect> box;
    waitFor([&] { return (box = barOf(x11test::screenshot(), colour)).has_value(); }, timeoutMs);
    if (!box) saveScreen();
    return box;
  }

  // Keeps the screen of a failed wait beside the build for a look.
  static void saveScreen() {
    const std::string name = std::string(TARNWICK_BUILD_DIR) + "/x11-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                             ".png";
    x11test::screenshot().save(QString::fromStdString(name));
    std::fprintf(stderr, "screen saved as %s\n", name.c_str());
  }

  void clickUpdate(const QRect& bar) {
    // The bar's frame is 2 pixels; the bar spans 218 units from x = 7, "Update" 50 from 246.
    const double perUnit = (bar.width() + 4) / 218.0;
    const int x = static_cast<int>(bar.left() - 2 + (246 + 25 - 7) * perUnit);
    const int y = bar.center().y();
    ASSERT_TRUE(
        x11test::xdotool({"mousemove", QString::number(x), QString::number(y), "click", "1"}));
  }

  // Starts the window run and presses "Update" once the run log asks for it; the neutral bar
  // (nothing, with a test failure, when the window or the request does not come).
  std::optional<QRect> updateFromTheWindow(Bench& bench) {
    bench.start({}, server_->display());
    const std::optional<QRect> neutral = waitForBar(kGrey, kWindowMs);
    if (!neutral) {
      ADD_FAILURE() << "no window";
      return std::nullopt;
    }
    const bool asked = waitFor(
        [&] {
          return bench.read("RUVO_REDuvuva.log").find("Click \"Update\"") != std::string::npos;
        },
        kWindowMs);
    if (!asked) {
      ADD_FAILURE() << "the run never asked for \"Update\"";
      return std::nullopt;
    }
    clickUpdate(*neutral);
    return neutral;
  }

  // The run ends in the failure look: the bar red with white text, and "fail" in result.txt.
  void expectFailureInRed(Bench& bench) {
    const std::optional<QRect> red = waitForBar(kRed, kDownloadMs);
    ASSERT_TRUE(red);
    expectLook(*red, kRed, kWhite);
    EXPECT_TRUE(waitFor([&] { return bench.read("result.txt") == "fail"; }, kWindowMs));
  }

  // The bar's inner rectangle holds exactly these two colours, with enough of the text's.
  static void expectLook(const QRect& bar, QRgb barColour, QRgb textColour) {
    const QImage shot = x11test::screenshot();
    const std::vector<QRgb> colours = x11test::coloursIn(shot, bar);
    std::vector<QRgb> expected{barColour | 0xFF000000, textColour | 0xFF000000};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(colours, expected);
    EXPECT_GT(countOf(shot, bar, textColour), 20) << "no text on the bar";
  }

  static std::unique_ptr<x11test::XServer> server_;
  static std::unique_ptr<QGuiApplication> app_;
  static std::string reason_;
  static int argc_;
  static char name_[];
  static char* argv_[];
};

std::unique_ptr<x11test::XServer> WindowX11Test::server_;
std::unique_ptr<QGuiApplication> WindowX11Test::app_;
std::string WindowX11Test::reason_;
int WindowX11Test::argc_ = 1;
char WindowX11Test::name_[] = "test_x11";
char* WindowX11Test::argv_[] = {name_, nullptr};

TEST_F(WindowX11Test, UpdateWritesTheCameraAndShowsSuccessInGreen) {
  Bench bench("", "FailRetry=0\r\n");
  const std::optional<QRect> neutral = updateFromTheWindow(bench);
  ASSERT_TRUE(neutral);
  EXPECT_TRUE(waitFor([&] { return bench.flashHoldsThePackage(); }, kDownloadMs));
  const std::optional<QRect> green = waitForBar(kGreen, kDownloadMs);
  ASSERT_TRUE(green);
  EXPECT_EQ(*green, *neutral);
  expectLook(*green, kGreen, kBlack);
  EXPECT_TRUE(waitFor([&] { return bench.read("result.txt") == "pass"; }, kWindowMs));
}

TEST_F(WindowX11Test, AFailedDownloadShowsRedWithWhiteText) {
  Bench bench("fault.fail_from = 100:0x80004005\n", "FailRetry=0\r\n");
  ASSERT_TRUE(updateFromTheWindow(bench));
  expectFailureInRed(bench);
  EXPECT_FALSE(bench.flashHoldsThePackage());
}

TEST_F(WindowX11Test, ACameraThatVanishesDuringTheDownloadEndsTheRunInRed) {
  Bench bench("fault.unplug_at = 150\n", "FailRetry=0\r\n");
  ASSERT_TRUE(updateFromTheWindow(bench));
  expectFailureInRed(bench);
}

TEST_F(WindowX11Test, ABenchFileThatIsWrongIsRefusedBeforeAnyWindow) {
  Bench bench("colour = blue\n", "");
  bench.start({}, server_->display());
  EXPECT_EQ(bench.finish(kWindowMs), 2);
  EXPECT_TRUE(bench.errors().startsWith("TARNWICK_SIM: ")) << bench.errors().toStdString();
}

TEST_F(WindowX11Test, CheckOnlyShowsReadyInRedAndAPluggedCameraIsCheckedAgain) {
  Bench bench("", "");
  bench.start({"-check"}, server_->display());
  const std::optional<QRect> red = waitForBar(kRed, kWindowMs);
  ASSERT_TRUE(red) << "no red bar";
  expectLook(*red, kRed, kWhite);

  // Unplugged: the neutral bar without text.
  bench.plug("unplug 1");
  ASSERT_TRUE(waitFor(
      [&] {
        return x11test::coloursIn(x11test::screenshot(), *red) ==
               std::vector<QRgb>{kGrey | 0xFF000000};
      },
      kWindowMs));
  // Plugged in again while idle: the device check runs and shows its result.
  bench.plug("plug 1");
  ASSERT_TRUE(waitForBar(kRed, kWindowMs));
  expectLook(*red, kRed, kWhite);
  EXPECT_EQ(bench.count("RUVO_REDuvuva.log", "Find "), 2u);
}

TEST_F(WindowX11Test, TheEditorCodeEndsTheToolForTheEditor) {
  Bench bench("", "");
  bench.start({}, server_->display());
  const std::optional<QRect> neutral = waitForBar(kGrey, kWindowMs);
  ASSERT_TRUE(neutral) << "no window";
  // Keys go to the window under the pointer (no window manager): point at the log pane.
  ASSERT_TRUE(x11test::xdotool({"mousemove", QString::number(neutral->center().x()),
                                QString::number(neutral->top() - 40), "click", "1"}));
  ASSERT_TRUE(x11test::xdotool({"type", "--delay", "30", "63841628"}));

  // "Enable Editor mode." waits for its OK; give its box the keyboard and press Enter.
  ASSERT_TRUE(waitFor(
      [&] {
        return x11test::xdotool({"search", "--onlyvisible", "--name", "^tarnwick$", "windowfocus"});
      },
      kWindowMs, 300));
  ASSERT_TRUE(x11test::xdotool({"key", "Return"}));
  EXPECT_EQ(bench.finish(kWindowMs), 0);
}

// A copy without firmware opens a window that says so and looks for no camera; its Close button
// (the default, so Enter) ends it with "Binary load fail".
TEST_F(WindowX11Test, ACopyWithoutFirmwareSaysSoInItsWindowAndLooksForNoCamera) {
  Bench bench("", "");
  bench.unpack();
  bench.start({}, server_->display());
  ASSERT_TRUE(waitFor(
      [&] {
        return x11test::xdotool({"search", "--onlyvisible", "--name", "^Tarnwick$", "windowfocus"});
      },
      kWindowMs, 300))
      << "no window";
  ASSERT_TRUE(x11test::xdotool({"key", "Return"}));
  EXPECT_EQ(bench.finish(kWindowMs), 9);
  EXPECT_TRUE(bench.flashUntouched());
  EXPECT_EQ(bench.read("RUVO_REDuvuva.log"), "");
  EXPECT_EQ(bench.read("result.txt"), "");
}

// Without a display, on the simulation's virtual clock.
class NoDisplayTest : public ::testing::Test {};

TEST_F(NoDisplayTest, SilentModeNeedsNoDisplay) {
  Bench bench("", "FailRetry=0\r\n");
  bench.start({"-silent"}, "", true);
  EXPECT_EQ(bench.finish(kDownloadMs), 0);
  EXPECT_TRUE(bench.flashHoldsThePackage());
  EXPECT_EQ(bench.read("result.txt"), "pass");
  EXPECT_EQ(bench.errors(), "");
}

// The silent run of a copy without firmware: the same words on standard error, exit code 9 ("Binary
// load fail"), no camera looked for and no file written.
TEST_F(NoDisplayTest, ACopyWithoutFirmwareSaysSoAndHowToGetOne) {
  Bench bench("", "FailRetry=0\r\n");
  bench.unpack();
  bench.start({"-silent"}, "");
  EXPECT_EQ(bench.finish(kWindowMs), 9);
  const QString errors = bench.errors();
  EXPECT_TRUE(errors.startsWith("tarnwick: This copy of tarnwick carries no firmware"))
      << errors.toStdString();
  EXPECT_TRUE(errors.contains("tarnwick-pack ./tarnwick --from ")) << errors.toStdString();
  EXPECT_TRUE(bench.flashUntouched());
  EXPECT_EQ(bench.read("RUVO_REDuvuva.log"), "");
  EXPECT_EQ(bench.read("result.txt"), "");
}

TEST_F(NoDisplayTest, AWindowRunWithoutADisplayGoesOnWithoutTheWindowAndSaysSo) {
  Bench bench("", "FailStop=0\r\n");
  bench.start({"-run-close", "-check"}, "", true);
  EXPECT_EQ(bench.finish(kWindowMs), 16);
  EXPECT_EQ(bench.errors(), "tarnwick: no display available; running without the window.\n");
}

TEST_F(NoDisplayTest, APluggedCameraIsCheckedWithoutTheWindowToo) {
  Bench bench("", "");
  bench.start({"-check"}, "", true);
  const auto finds = [&](size_t n) {
    return waitFor([&] { return bench.count("RUVO_REDuvuva.log", "Find ") == n; }, kWindowMs);
  };
  ASSERT_TRUE(finds(1));
  bench.plug("unplug 1");
  bench.plug("plug 1");
  EXPECT_TRUE(finds(2));
  // Idle: a close request ends the run.
  bench.terminate();
  EXPECT_EQ(bench.finish(kWindowMs), 0);
}

}  // namespace
