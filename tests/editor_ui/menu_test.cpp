// The editor menu: the working copy, which buttons it offers, keys it swallows, how it ends.
#include "tests/editor_ui/editor_fixture.h"
#include "sys/process_start.h"

namespace editor_ui_test {
namespace {

using editor::ui::CModifyExe;

TEST_F(EditorTest, MenuWorksOnAnOwnerOnlyCopyAndOffersEveryButton) {
  auto menu = openMenu();
  EXPECT_EQ(menu->windowTitle(), "Editor Mode");
  const std::string copy = menu->copy().copyPath;
  // Starts-with test: the copy lives in the executable's folder and ends in .tmp.
  EXPECT_EQ(copy.rfind(dir_.path() + "/", 0), 0u) << copy;
  EXPECT_EQ(copy.substr(copy.size() - 4), ".tmp");
  EXPECT_EQ(testutil::readFile(copy), original_);
  // Only owner read and write remain once the permissions are masked to the standard bits.
  EXPECT_EQ(std::filesystem::status(copy).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_TRUE(menu->packagePresent());
  EXPECT_EQ(menu->executableFolder(), dir_.file("tool"));
  for (int id : {idc::kUpdateFw, idc::kUpdateDeviceList, idc::kUpdateTitle, idc::kUpdateSetting,
                 idc::kMenuSave, idc::kCancel})
    EXPECT_TRUE(menu->button(id)->isEnabled()) << id;

  // The menu's buttons are laid out in dialog units: all six the same size.
  const QSize size = menu->button(idc::kUpdateFw)->size();
  EXPECT_GT(size.width(), size.height());
  for (int id : {idc::kUpdateDeviceList, idc::kUpdateTitle, idc::kUpdateSetting, idc::kMenuSave,
                 idc::kCancel})
    EXPECT_EQ(menu->button(id)->size(), size) << id;

  // Destroying the menu deletes the copy and leaves the executable untouched.
  menu.reset();
  EXPECT_FALSE(std::filesystem::exists(copy)) << "the copy goes with the menu";
  EXPECT_EQ(testutil::readFile(exe_), original_);
}

TEST_F(EditorTest, EnterAndEscDoNothingCancelSaysGoodbyeAndTheCloseCommandSaysNothing) {
  auto menu = openMenu();
  // Both keys are swallowed: the menu stays open and says nothing.
  QTest::keyClick(menu.get(), Qt::Key_Escape);
  QTest::keyClick(menu.get(), Qt::Key_Return);
  EXPECT_TRUE(menu->isVisible());
  EXPECT_TRUE(takeMessages().empty());

  click(*menu, idc::kCancel);
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Nothing change, bye."});
  EXPECT_FALSE(menu->isVisible());
  // Cancel ends the dialog as Rejected after its goodbye.
  EXPECT_EQ(menu->result(), QDialog::Rejected);

  auto again = openMenu();
  // Closing through the window says nothing and starts no replacement.
  again->close();
  EXPECT_FALSE(again->isVisible());
  EXPECT_TRUE(takeMessages().empty());
  EXPECT_TRUE(replaced_.empty());
}

TEST_F(EditorTest, LockedMenuRefusesWithExitCode3064AndMakesNoCopy) {
  // Without unlocked set, initialise refuses, ends with 3064 and never makes a copy.
  CModifyExe menu(host_, setup());
  EXPECT_FALSE(menu.initialise());
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"You cannot pass."});
  EXPECT_EQ(ended_, std::vector<int32_t>{3064});
  EXPECT_TRUE(menu.copy().copyPath.empty());
}

TEST_F(EditorTest, CopyWithoutAReadablePackageLeavesOnlySettingSaveAndCancel) {
  // A container whose content no longer matches its checksum.
  auto bytes = original_;
  // XOR with 0xFF is sure to change a byte past the image, inside the appended container, so its
  // checksum no longer matches.
  bytes[sys::ResourceStore::open(exe_).imageSize() + 8] ^= 0xFF;
  testutil::writeFile(exe_, bytes);
  auto menu = openMenu();
  EXPECT_FALSE(menu->packagePresent());
  for (int id : {idc::kUpdateFw, idc::kUpdateDeviceList, idc::kUpdateTitle})
    EXPECT_FALSE(menu->button(id)->isEnabled()) << id;
  for (int id : {idc::kUpdateSetting, idc::kMenuSave, idc::kCancel})
    EXPECT_TRUE(menu->button(id)->isEnabled()) << id;
  // Any dialog that opened would consume the queued script; it is still queued afterwards.
  host_.scripts.push_back([](TemplateDialog&) {});
  click(*menu, idc::kUpdateFw);
  EXPECT_EQ(host_.scripts.size(), 1u) << "a disabled button opens nothing";
}

TEST_F(EditorTest, CopyThatCannotBeMadeSaysWhyAndLeavesOnlyCancel) {
  ::setenv("TMPDIR", dir_.file("missing-folder/").c_str(), 1);
  auto menu = openMenu();
  const auto said = takeMessages();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("Cannot make the working copy of " + exe_), std::string::npos) << said[0];
  EXPECT_NE(said[0].find("No such file or directory"), std::string::npos) << said[0];
  for (int id : {idc::kUpdateFw, idc::kUpdateDeviceList, idc::kUpdateTitle, idc::kUpdateSetting,
                 idc::kMenuSave})
    EXPECT_FALSE(menu->button(id)->isEnabled()) << id;
  // Cancel alone stays enabled so the user can still leave.
  EXPECT_TRUE(menu->button(idc::kCancel)->isEnabled());
}

// "Save" hands the copy to the replacement; here the script runs at once, without its pause,
// and the executable afterwards is exactly the edited copy.
TEST_F(EditorTest, SaveSwapsTheEditedCopyInAndEndsWith88) {
  auto s = setup();
  // The starter runs the script at once through /bin/sh, StartReplacement gets 0 for its pause,
  // and the starter is cleared before returning so later code has the default again.
  s.replace = [](const editor::EditorCopy& c) {
    sys::setProcessStarter([](const std::vector<std::string>& argv) {
      return std::system(("/bin/sh " + argv[1] + " >/dev/null").c_str()) == 0;
    });
    const bool started = editor::StartReplacement(c, 0);
    sys::setProcessStarter({});
    return started;
  };
  CModifyExe menu(host_, s);
  menu.unlocked = 1;
  ASSERT_TRUE(menu.initialise());
  menu.show();
  // The queued script drives the title dialog opened by the next click.
  host_.scripts.push_back([](TemplateDialog& d) {
    QTest::keyClicks(d.lineEdit(idc::kTitleEdit), "Saved Title");
    click(d, idc::kTitleSave);
  });
  click(menu, idc::kUpdateTitle);
  // Snapshot of the edited copy, compared with the executable after the swap.
  const auto edited = testutil::readFile(menu.copy().copyPath);
  click(menu, idc::kMenuSave);
  EXPECT_EQ(takeMessages(), (std::vector<std::string>{"Update title ok", "Saved, bye."}));
  EXPECT_EQ(menu.result(), editor::kReplaceExitCode);
  EXPECT_EQ(testutil::readFile(exe_), edited);
  // After the swap the copy no longer exists.
  EXPECT_FALSE(std::filesystem::exists(menu.copy().copyPath));
  // The swapped executable must still run and exit 0.
  EXPECT_EQ(std::system(shellQuoted(exe_).c_str()), 0) << "the swapped executable still runs";
  const ToolRun list = packTool("--list " + shellQuoted(exe_));
  EXPECT_NE(list.out.find("title: Saved Title"), std::string::npos) << list.out;
  EXPECT_EQ(packTool("--verify " + shellQuoted(exe_)).status, 0);
}

}  // namespace
}  // namespace editor_ui_test
