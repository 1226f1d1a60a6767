// Saves that fail: a full disk while a dialog writes the copy, and a "Save" that cannot replace
// the executable. The executable stays as it was and the editor says why.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include "tests/editor_ui/editor_fixture.h"

namespace editor_ui_test {
namespace {

// Files cannot grow beyond `bytes` while it lives (the process's file-size limit), which a
// writer sees as a full disk.
class DiskFull {
 public:
  // Lowers only the soft file-size limit and keeps the hard one, so the destructor can raise it
  // back; the old limit and the old handler are saved first so both can be restored.
  explicit DiskFull(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // With SIGXFSZ ignored, a write past the limit fails with an error (EFBIG) instead of ending
    // the test process; the handler is set before the limit drops so no write in between is
    // killed.
    oldSignal_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Restores the limit before the old handler, so a default SIGXFSZ never meets the lowered limit.
  ~DiskFull() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, oldSignal_);
  }

 private:
  rlimit old_{};
  sighandler_t oldSignal_ = SIG_DFL;
};

TEST_F(EditorTest, DialogWritesOnAFullDiskFailVisiblyAndCanBeRetried) {
  // The firmware file is written before the limit is lowered, so it is whole when the dialog later
  // reads it.
  const std::string fw = writeBin("next.bin", image(112, 0x2E7B, 0x0D55, 0x0203, 9));
  auto menu = openMenu();
  const std::string copy = menu->copy().copyPath;
  // Runs all four dialogs, each ending in its save button; it is called once under the limit and
  // once after, so the retry repeats exactly the same edits.
  auto fillAll = [&] {
    host_.files = {fw};
    inDialog(*menu, idc::kUpdateFw, [](TemplateDialog& d) {
      click(d, idc::kSelectFwFile);
      click(d, idc::kFwSave);
    });
    inDialog(*menu, idc::kUpdateDeviceList, [](TemplateDialog& d) {
      QTest::keyClicks(d.lineEdit(idc::kIdentityEdit), "ABCD0001");
      click(d, idc::kAdd);
      click(d, idc::kListSave);
    });
    inDialog(*menu, idc::kUpdateTitle, [](TemplateDialog& d) {
      QTest::keyClicks(d.lineEdit(idc::kTitleEdit), "New");
      click(d, idc::kTitleSave);
    });
    inDialog(*menu, idc::kUpdateSetting, [](TemplateDialog& d) {
      d.textEdit(idc::kSettingsEdit)->setPlainText("[SETTING]\nFailStop=0\n");
      click(d, idc::kSettingsSave);
    });
  };
  {
    // Half the executable's size: the working copy is as large as the executable and cannot be
    // rewritten whole, so each dialog's write fails; the limit is lifted when full leaves this
    // block.
    DiskFull full(static_cast<rlim_t>(original_.size() / 2));
    // The editor's failure output on stdout is captured and dropped; GetCapturedStdout must follow
    // to end the capture.
    testing::internal::CaptureStdout();
    fillAll();
    testing::internal::GetCapturedStdout();
  }
  // Five messages for four dialogs: the firmware save reports its failure twice, in two wordings.
  EXPECT_EQ(takeMessages(), (std::vector<std::string>{"Update Firmware fail", "Update FW fail !",
                                                      "Update white list fail", "Update title fail",
                                                      "Update setting fail"}));
  // The firmware's write and the title were each tried twice, 300 ms apart.
  EXPECT_EQ(clock_.waits(), (std::vector<uint32_t>{300, 300}));
  // Failed writes leave the copy byte for byte as it was.
  EXPECT_EQ(testutil::readFile(copy), original_);
  EXPECT_EQ(testutil::readFile(exe_), original_);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
    left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  // Only three names remain in the folder, so no temporary file from a broken write is left
  // behind.
  EXPECT_EQ(left.size(), 3u) << "no half-written file stays beside the copy";

  // With the limit restored the same edits all succeed, so a failure leaves nothing that blocks a
  // retry.
  fillAll();
  EXPECT_EQ(takeMessages(), (std::vector<std::string>{"Update FW OK.", "Update white list ok",
                                                      "Update title ok", "Update setting ok"}));
  EXPECT_EQ(packTool("--verify " + shellQuoted(copy)).status, 0);
  // The dialogs edit only the copy; the executable changes only through Save.
  EXPECT_EQ(testutil::readFile(exe_), original_);
}

TEST_F(EditorTest, SaveThatCannotReplaceTheExecutableSaysWhyAndKeepsIt) {
  auto s = setup();
  // Every folder reports 10 bytes free, far below the executable's size, so Save refuses before
  // anything is replaced.
  s.freeSpace = [](const std::string&) { return std::optional<uint64_t>(10); };
  editor::ui::CModifyExe menu(host_, s);
  // Set before initialise, which otherwise refuses as in the locked-menu test.
  menu.unlocked = 1;
  ASSERT_TRUE(menu.initialise());
  click(menu, idc::kMenuSave);
  auto said = takeMessages();
  ASSERT_EQ(said.size(), 1u);
  // The message names the folder and the size needed, which is the size of original_.
  EXPECT_EQ(said[0], base::format("Cannot save; the executable is unchanged.\nThe folder %s has "
                                  "10 bytes free; the new executable needs %zu.",
                                  dir_.file("tool").c_str(), original_.size()));
  EXPECT_TRUE(replaced_.empty());

  // A copy damaged behind the editor's back is not swapped in.
  auto menu2 = openMenu();
  auto bytes = testutil::readFile(menu2->copy().copyPath);
  // Cutting five bytes off the copy makes it fail the editor's check on Save.
  bytes.resize(bytes.size() - 5);
  testutil::writeFile(menu2->copy().copyPath, bytes);
  click(*menu2, idc::kMenuSave);
  said = takeMessages();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("is damaged"), std::string::npos) << said[0];
  EXPECT_TRUE(replaced_.empty());

  // A replacement script that cannot start: the menu stays, the copy too.
  auto menu3 = openMenu();
  click(*menu3, idc::kMenuSave);
  said = takeMessages();
  ASSERT_EQ(said.size(), 2u);
  // "Saved, bye." comes first, so the failure is reported after the goodbye and the menu must then
  // stay open.
  EXPECT_EQ(said[0], "Saved, bye.");
  // rfind(prefix, 0) == 0 is a starts-with test; the rest of the message is left free.
  EXPECT_EQ(said[1].rfind("Cannot save; the executable is unchanged.\nThe replacement script "
                          "could not be started",
                          0),
            0u)
      << said[1];
  EXPECT_EQ(replaced_.size(), 1u);
  EXPECT_TRUE(menu3->isVisible());
  EXPECT_TRUE(std::filesystem::exists(menu3->copy().copyPath));
  EXPECT_EQ(testutil::readFile(exe_), original_);
}

TEST_F(EditorTest, SaveIntoAReadOnlyFolderSaysWhy) {
  // Root ignores folder permissions, so the save would succeed and the refusal could not be shown.
  if (::geteuid() == 0) GTEST_SKIP() << "a privileged user writes into read-only folders";
  auto menu = openMenu();
  // Read and execute only: the folder can be listed but no file can be created in it.
  std::filesystem::permissions(
      dir_.file("tool"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  click(*menu, idc::kMenuSave);
  // Permissions come back before any ASSERT can return early, so the fixture can still clean up
  // the folder.
  std::filesystem::permissions(dir_.file("tool"), std::filesystem::perms::owner_all);
  const auto said = takeMessages();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], "Cannot save; the executable is unchanged.\nThe folder " + dir_.file("tool") +
                         " cannot take the new executable: Permission denied");
  EXPECT_TRUE(replaced_.empty());
  EXPECT_EQ(testutil::readFile(exe_), original_);
}

}  // namespace
}  // namespace editor_ui_test
