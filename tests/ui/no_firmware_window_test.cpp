// A copy of tarnwick without a package (as built or installed): which copies count as such, and
// the window that says so and how to get a copy with firmware, instead of the operator window.
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "app/ui/no_firmware_dlg.h"
#include "app/unpacked_copy.h"
#include "window_fixture.h"

namespace {

using testutil::firmware;
using testutil::kNewBcd;

class NoFirmwareTest : public testutil::WindowFixture {};

// Only a file without any resource is a copy without firmware; any package, even one that holds
// only a title or a target list, keeps the tool's own rules, and a damaged one is reported by the
// run rather than taken for no package.
TEST_F(NoFirmwareTest, OnlyACopyWithoutAnyPackageCarriesNoFirmware) {
  EXPECT_TRUE(app::carriesNoFirmware(exe_));

  ASSERT_TRUE(writer().StoreTitle(u"Camera updater", sys::kLanguageNeutral));
  EXPECT_FALSE(app::carriesNoFirmware(exe_));

  const std::string withEntry = dir_.file("with-entry");
  exe_ = withEntry;
  testutil::writeFile(exe_, testutil::bytesOf("EXECUTABLE IMAGE"));
  storeEntry(0, firmware(kNewBcd));
  EXPECT_FALSE(app::carriesNoFirmware(exe_));

  // A byte of the stored firmware changed: the container's checksum no longer fits.
  auto bytes = testutil::readFile(exe_);
  ASSERT_GT(bytes.size(), 40u);
  bytes[40] ^= 0xFF;
  testutil::writeFile(exe_, bytes);
  EXPECT_FALSE(app::carriesNoFirmware(exe_));
  EXPECT_FALSE(app::carriesNoFirmware(dir_.file("no-such-file")));
}

// The window says plainly that this copy carries no firmware and names both ways to one that
// does, with the command that packs this very program; Close ends it with the run's exit code.
TEST_F(NoFirmwareTest, TheWindowSaysSoAndHowToGetACopyWithFirmware) {
  const std::string message = app::noFirmwareMessage("/usr/bin/tarnwick");
  for (const char* part : {"This copy of tarnwick carries no firmware", "does not\nlook for one",
                           "the packed\ncopy from the camera maker", "tarnwick-pack",
                           "--from /usr/bin/tarnwick --entry 0=FIRMWARE.bin"}) {
    EXPECT_NE(message.find(part), std::string::npos) << part << "\n" << message;
  }

  ui::NoFirmwareDlg dialog(message);
  EXPECT_EQ(dialog.windowTitle(), "Tarnwick");
  EXPECT_EQ(dialog.messageLabel()->text().toStdString(), message);
  EXPECT_EQ(dialog.closeButton()->text(), "Close");
  dialog.show();
  EXPECT_TRUE(dialog.messageLabel()->isVisible());
  QTest::mouseClick(dialog.closeButton(), Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);

  // The whole window run: shown until closed, then the exit code of "Binary load fail".
  QTimer::singleShot(0, [] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* d = dynamic_cast<ui::NoFirmwareDlg*>(w); d && d->isVisible())
        d->closeButton()->click();
    }
  });
  EXPECT_EQ(ui::runNoFirmwareWindow(exe_), app::kNoFirmwareExitCode);
  EXPECT_EQ(app::kNoFirmwareExitCode, app::result::kBinaryLoadFail);
}

}  // namespace
