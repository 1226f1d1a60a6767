// The operator window on the simulator: its controls per mode, the result looks as painted, the
// operator's actions, the close refusal and the editor code.
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>

#include "app/result.h"
#include "app/result_look.h"
#include "app/ui/desktop_keys.h"
#include "app/ui/dialog_units.h"
#include "window_fixture.h"

using namespace camlib;

namespace {

using testutil::firmware;
using testutil::kNewBcd;
using testutil::kOldBcd;
using namespace app::colour;
using ui::control::kChangeBin;
using ui::control::kCheck;
using ui::control::kClearLog;
using ui::control::kLogPane;
using ui::control::kProgress;
using ui::control::kStatic;
using ui::control::kTitle;
using ui::control::kUpdate;

class WindowTest : public testutil::WindowFixture {
 protected:
  // Every WindowTest starts with the package holding the new firmware at entry 0 and one camera on
  // the bench running the old firmware, so the run finds a camera that an update would change.
  void SetUp() override {
    storeEntry(0, firmware(kNewBcd));
    addCamera(firmware(kOldBcd));
  }
};

TEST_F(WindowTest, ControlsSitAtTheirTemplatePositions) {
  startWindow();
  // Template positions are in dialog units; DialogUnits converts them to pixels with the dialog
  // font, so the expected rectangles follow the font the window uses.
  const ui::DialogUnits units(ui::dialogFont());
  struct Place {
    int id, x, y, w, h;
  };
  // Each entry is id, x, y, width and height in dialog units; a control's geometry must equal the
  // converted rectangle exactly.
  const Place places[] = {
      {kLogPane, 7, 8, 289, 103},  {kClearLog, 296, 7, 9, 14}, {kProgress, 7, 112, 218, 19},
      {kUpdate, 246, 112, 50, 19}, {kCheck, 229, 112, 15, 19}, {kChangeBin, 139, 119, 50, 12},
      {kTitle, 7, 118, 126, 13},   {kStatic, 7, 123, 159, 8},
  };
  for (const Place& p : places) {
    // Streaming p.id names the failing control in the failure message.
    EXPECT_EQ(window_->control(p.id)->geometry(), units.rect(p.x, p.y, p.w, p.h)) << p.id;
  }
  // Equal minimum and maximum sizes mean the window cannot be resized.
  EXPECT_EQ(window_->minimumSize(), window_->maximumSize());
  // No title was written to the package here (TheTitleComesFromThePackage writes one), and the
  // window carries this title.
  EXPECT_EQ(window_->windowTitle(), "RUVO_REDuvuva");
  EXPECT_FALSE(window_->windowIcon().isNull());
}

TEST_F(WindowTest, ShiftAtStartRevealsChangeBinWhichOnlyGreets) {
  struct Case {
    int shift;
    bool changeBinShown;
  };
  // Two starts: shiftAtStart 0 must leave Change Bin hidden and disabled, 1 must show and enable
  // it; the click below comes after the second pass, with the button shown.
  for (const Case c : {Case{0, false}, Case{1, true}}) {
    app::RunOptions options;
    options.shiftAtStart = c.shift;
    // run_ is reset before startWindow replaces window_, as the fixture's destructor also does, so
    // no run outlives the window it was given.
    run_.reset();
    startWindow(options);
    EXPECT_EQ(!hidden(kChangeBin), c.changeBinShown);
    EXPECT_EQ(enabled(kChangeBin), c.changeBinShown);
    // Hidden and disabled in every mode.
    EXPECT_TRUE(hidden(kCheck));
    EXPECT_FALSE(enabled(kCheck));
    EXPECT_TRUE(hidden(kTitle));
    EXPECT_FALSE(enabled(kTitle));
    EXPECT_TRUE(hidden(kStatic));
  }
  // Change Bin must only raise a greeting box (empty caption, hence the leading ": ") and leave
  // the log pane as it was.
  const std::string paneBefore = windowPane();
  click(kChangeBin);
  EXPECT_EQ(boxes_, std::vector<std::string>{": May I help you?"});
  EXPECT_EQ(windowPane(), paneBefore);
}

TEST_F(WindowTest, TheTitleComesFromThePackage) {
  // The title is written into the package before startWindow, since the window's title comes from
  // app::windowTitle(exe_) when the window is made.
  ASSERT_TRUE(writer().StoreTitle(u"Line 4 updater", sys::kLanguageNeutral));
  startWindow();
  EXPECT_EQ(window_->windowTitle(), "Line 4 updater");
  // The hidden kTitle control is a QLineEdit that carries the same text.
  EXPECT_EQ(static_cast<QLineEdit*>(window_->control(kTitle))->text(), "Line 4 updater");
}

TEST_F(WindowTest, IdleWindowFindsTheCameraAndShowsTheNeutralBar) {
  startWindow();
  // Initialisation already found the camera, so the log asks the operator to click Update.
  EXPECT_NE(windowPane().find("Click \"Update\" to download firmware."), std::string::npos);
  EXPECT_TRUE(enabled(kUpdate));
  // The idle bar sits full at 100 with no text and is painted only grey, the neutral look.
  EXPECT_EQ(progress().GetPos(), 100);
  EXPECT_EQ(progress().displayText(), "");
  EXPECT_EQ(barColours(), std::set<QRgb>{qrgb(kGrey)});
  click(kClearLog);
  EXPECT_EQ(windowPane(), "");
}

TEST_F(WindowTest, UpdateWritesTheCameraAndShowsSuccessInGreen) {
  // Skipped when the library cannot prepare updates, since the rest needs a real flash write.
  if (!libraryPreparesUpdates()) GTEST_SKIP() << "the library's flash queries are not built yet";
  startWindow();
  click(kUpdate);
  // Update stays disabled while the run goes, until the end re-enables it.
  EXPECT_FALSE(enabled(kUpdate));
  // runWindowFor runs the loop for up to 120000 ms and then takes the worker's calls; the expected
  // nullopt means no exit code came from the run.
  EXPECT_EQ(runWindowFor(120'000), std::nullopt);
  const std::vector<uint8_t> image = firmware(kNewBcd);
  auto flash = bench_.camera(0).controller().flash().contents();
  ASSERT_GE(flash.size(), image.size());
  // The camera's flash must begin with the whole package image byte for byte; the flash may be
  // larger.
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
  EXPECT_NE(windowPane().find("Download Success"), std::string::npos);
  EXPECT_EQ(progress().windowText(), "Success");
  // Success look: a green bar with black text over it.
  EXPECT_EQ(barColours(), (std::set<QRgb>{qrgb(kGreen), qrgb(kBlack)}));
  EXPECT_TRUE(enabled(kUpdate));
  EXPECT_TRUE(window_->closeCommandEnabled());
}

TEST_F(WindowTest, CheckOnlyShowsDeviceReadyToUpdateInRed) {
  app::RunOptions options;
  // checkOnly set: the bar shows the readiness message, red with white text.
  options.checkOnly = 1;
  startWindow(options);
  EXPECT_EQ(progress().windowText(), "Device ready to update");
  EXPECT_EQ(barColours(), (std::set<QRgb>{qrgb(kRed), qrgb(kWhite)}));
}

// Each look as the bar paints it: its bar colour with the text over the bar.
TEST_F(WindowTest, ResultLooksAsPainted) {
  struct Case {
    app::UpdateResult code;
    app::Rgb bar;
    QRgb text;
  };
  startWindow();
  // The text colour over the bar when no look sets one: the palette's Base colour, with alpha
  // forced opaque to match how barColours reads pixels.
  const QRgb defaultTextOverBar = progress().palette().color(QPalette::Base).rgb() | 0xFF000000;
  // Three listed codes each have their own look; 5 takes the fallback.
  const Case cases[] = {
      {0, kGreen, qrgb(kBlack)},
      {16, kRed, qrgb(kWhite)},
      {21863, kBlue, qrgb(kWhite)},
      // Any other code: grey on light grey, the text over the bar unchanged.
      {5, kGrey, defaultTextOverBar},
  };
  for (const Case& c : cases) {
    // A fresh window per case, so one case's colours cannot carry into the next.
    run_.reset();
    startWindow();
    // The painted set must be exactly the case's bar colour plus its text colour, with the code's
    // name as the bar text.
    app::ApplyResultLook(*window_, c.code);
    window_->setProgressText(app::ResultName(c.code));
    EXPECT_EQ(barColours(), (std::set<QRgb>{qrgb(c.bar), c.text})) << c.code;
    EXPECT_EQ(progress().windowText(), QString::fromUtf8(app::ResultName(c.code).data()));
  }
  // After the fallback case the bar's background is light grey 210, 210, 210.
  EXPECT_EQ(progress().GetBkColor(), ui::rgbRef(210, 210, 210));
}

// Shift and Ctrl held when "Update" is clicked: the update goes on although the camera runs the
// package's version. The desktop is read at the click, not at start-up.
TEST_F(WindowTest, ShiftAndCtrlAtTheClickOverrideTheVersionCheck) {
  // The old-firmware camera from SetUp is swapped for one already on the package version, so a
  // plain click finds nothing to do.
  bench_.unplug(0);
  addCamera(firmware(kNewBcd));
  if (!libraryPreparesUpdates()) GTEST_SKIP() << "the library's flash queries are not built yet";
  host::KeyState desktop;
  // refreshKeys_ becomes the window's refreshKeys hook, so the keys in `desktop` reach the backend
  // only when the window calls it.
  ui::DesktopKeys keys([&desktop] { return desktop; });
  refreshKeys_ = [&keys] { keys.refresh(); };
  startWindow();
  click(kUpdate);
  // First click, no keys held: the run stops at "No need to update" and logs no free-version line.
  EXPECT_EQ(progress().windowText(), "No need to update");
  EXPECT_EQ(windowPane().find("Free version."), std::string::npos);
  // Shift and Ctrl are now held on the simulated desktop.
  desktop = {true, true};
  // The backend still holds the earlier key state until a click refreshes it.
  EXPECT_EQ(host::backend().keyState().shift, false);  // not read before the click
  click(kUpdate);
  // The second click starts a worker; joining it and flushing its calls brings its log lines into
  // the pane.
  loop_.joinWorker();
  window_->flushWorkerCalls();
  EXPECT_NE(windowPane().find("Free version."), std::string::npos);
  EXPECT_NE(windowPane().find("Start download progress."), std::string::npos);
  EXPECT_TRUE(host::backend().keyState().ctrl);
}

TEST_F(WindowTest, DroppedFilesAreAnsweredAndIgnored) {
  startWindow();
  window_->show();
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir_.file("other.bin")))});
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // Straight to the window's event handling (the application's drop routing needs a drag).
  static_cast<QObject*>(window_.get())->event(&drop);
  // The drop is answered with one box: empty caption, "?" as text.
  EXPECT_EQ(boxes_, std::vector<std::string>{": ?"});
}

class ActiveRunTest : public testutil::WindowFixture {
 protected:
  // The bench's flash comes from makeWornFlash instead of the default makeFlashSide;
  // startActiveRun relies on a download attempt that fails with a retry pending.
  ActiveRunTest() : WindowFixture(testutil::makeWornFlash) {}
  void SetUp() override {
    storeEntry(0, firmware(kNewBcd));
    addCamera(firmware(kOldBcd));
    if (!libraryPreparesUpdates()) GTEST_SKIP() << "the library's flash queries are not built yet";
  }
};

TEST_F(ActiveRunTest, CloseEnterAndEscAreRefusedDuringARun) {
  // startActiveRun leaves the run active (not idle) with a retry pending and no worker running.
  startActiveRun();
  window_->show();
  // close() returns false: the close is refused.
  EXPECT_FALSE(window_->close());
  key(Qt::Key_Return);
  key(Qt::Key_Escape);
  key(Qt::Key_Enter, Qt::KeypadModifier);
  // The close and the three keys (Return, Escape, keypad Enter) each give the same warning box,
  // four in all.
  EXPECT_EQ(boxes_, std::vector<std::string>(4, "Warning: Download progress is running."));
  EXPECT_TRUE(window_->isVisible());
}

TEST_F(WindowTest, EscClosesAnIdleWindow) {
  startWindow();
  window_->show();
  // An idle window closes on Esc with no box.
  key(Qt::Key_Escape);
  EXPECT_FALSE(window_->isVisible());
  EXPECT_TRUE(boxes_.empty());
}

// One key sequence for the editor code register and what it must leave behind.
struct KeyCase {
  const char* name;
  const char* keys;        // digits typed, 'x' for another key, 'k' a keypad 8
  uint32_t registerAfter;  // the code register afterwards
  // True when the sequence must show the editor box, start the executable again once and end the
  // window with code 0.
  bool restarts;
};

// Worked from the cases: digits gather in the register as hex digits, so "63841626" leaves
// 0x63841626; the full code "63841628", its last 8 plain or from the keypad, restarts and leaves
// 0; another key or a digit outside the code clears the register, and a full register clears on
// the next digit.
const KeyCase kKeyCases[] = {
    {"the code", "63841628", 0, true},
    {"the code from the keypad at the end", "6384162k", 0, true},
    {"seven right digits and another key", "6384162x", 0, false},
    {"a wrong digit leaves the register full", "63841626", 0x63841626, false},
    {"a full register clears on the next digit", "638416261", 0, false},
    {"keys that are no code digits clear", "6385", 0, false},
    {"the code after a wrong start", "1x63841628", 0, true},
};

TEST_F(WindowTest, EditorCodeRegister) {
  for (const KeyCase& c : kKeyCases) {
    // Each case starts from a fresh window, with the recorded boxes, process starts and end code
    // cleared.
    run_.reset();
    boxes_.clear();
    started_.clear();
    windowEnded_.reset();
    startWindow();
    // 'x' sends key A, 'k' sends keypad 8, and any other character its plain digit key.
    for (const char* k = c.keys; *k != '\0'; ++k) {
      if (*k == 'x') {
        key(Qt::Key_A);
      } else if (*k == 'k') {
        key(Qt::Key_8, Qt::KeypadModifier);
      } else {
        type(std::string(1, *k).c_str());
      }
    }
    EXPECT_EQ(window_->editorCodeRegister(), c.registerAfter) << c.name;
    if (c.restarts) {
      EXPECT_EQ(boxes_, std::vector<std::string>{": Enable Editor mode."}) << c.name;
      ASSERT_EQ(started_.size(), 1u) << c.name;
      // The restart runs the fixture's executable with the single argument "/didudovwindow"; the
      // fixture records it instead of starting it.
      EXPECT_EQ(started_[0], (std::vector<std::string>{exe_, "/didudovwindow"})) << c.name;
      EXPECT_EQ(windowEnded_, 0) << c.name;
    } else {
      EXPECT_TRUE(boxes_.empty()) << c.name;
      EXPECT_TRUE(started_.empty()) << c.name;
      EXPECT_FALSE(windowEnded_.has_value()) << c.name;
    }
  }
}

TEST_F(ActiveRunTest, TheEditorCodeDoesNothingDuringARun) {
  startActiveRun();
  // During a run the full code changes nothing: no process start, no window end, no box.
  type("63841628");
  EXPECT_TRUE(started_.empty());
  EXPECT_FALSE(windowEnded_.has_value());
  EXPECT_TRUE(boxes_.empty());
  // The full register is cleared by the next key.
  EXPECT_EQ(window_->editorCodeRegister(), ui::kEditorCode);
  key(Qt::Key_6);
  // The 6 that follows clears the full register to 0.
  EXPECT_EQ(window_->editorCodeRegister(), 0u);
}

}  // namespace
