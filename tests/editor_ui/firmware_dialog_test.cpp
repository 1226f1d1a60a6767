// "Update FW": the entry information, choosing a firmware file, storing it as the entry; the copy
// read back with the package reader and tarnwick-pack.
#include <unistd.h>

#include "tests/editor_ui/editor_fixture.h"

namespace editor_ui_test {
namespace {

// Returns the info pane's text as std::string, for substring checks with find.
std::string pane(TemplateDialog& d) {
  return d.textEdit(idc::kInfoPane)->toPlainText().toStdString();
}

TEST_F(EditorTest, FirmwareDialogReplacesTheEntryWithTheChosenFile) {
  // A name with two dots: the entry is stored as "new_fw.v2", so only the last extension is
  // dropped.
  const auto next = image(112, 0x2E7B, 0x0D55, 0x0203, 7);
  const std::string file = writeBin("new_fw.v2.bin", next);
  host_.files = {file};
  auto menu = openMenu();
  std::string before, after;
  inDialog(*menu, idc::kUpdateFw, [&](TemplateDialog& d) {
    EXPECT_EQ(d.windowTitle(), "Update FW");
    // The entry list stays hidden yet holds the one entry, shown as "index : name".
    EXPECT_FALSE(d.listBox(idc::kEntryList)->isVisible());
    EXPECT_EQ(items(d.listBox(idc::kEntryList)), std::vector<std::string>{"0 : first_fw"});
    // The pane is read before and after the save, so the second read shows it refreshed with the
    // new entry.
    before = pane(d);
    click(d, idc::kSelectFwFile);
    click(d, idc::kFwSave);
    after = pane(d);
  });
  // The file chooser opened once, in the executable's folder.
  EXPECT_EQ(host_.startFolders, std::vector<std::string>{dir_.file("tool")});
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Update FW OK."});
  // The pane names the entry as index_name, "0_first_fw" here, followed by its identity in hex.
  EXPECT_NE(before.find("information of \"0_first_fw\"\n\tVID: 0x2E7B, PID: 0x0C42, BCD: 0x0101"),
            std::string::npos)
      << before;
  EXPECT_NE(after.find("information of \"0_new_fw.v2\"\n\tVID: 0x2E7B, PID: 0x0D55, BCD: 0x0203"),
            std::string::npos)
      << after;
  EXPECT_NE(after.find(base::format("Binary size: 0x%zX", next.size())), std::string::npos);

  // The copy carries the new image under its digest; the original is untouched.
  const std::string copy = menu->copy().copyPath;
  // Read back with the package reader: one entry, the new name, the exact bytes and a digest that
  // checks.
  auto package = readPackage(copy);
  ASSERT_EQ(package.EnumeratePackage(), 1);
  EXPECT_EQ(package.entryName(0), "new_fw.v2");
  app::RunFirmware fw;
  ASSERT_TRUE(package.LoadPackageEntry(0, fw).ok);
  ASSERT_EQ(fw.length, next.size());
  EXPECT_TRUE(std::equal(next.begin(), next.end(), fw.buffer.begin()));
  // VerifyEntryDigest returns 0 when the stored digest matches the entry's bytes.
  EXPECT_EQ(app::VerifyEntryDigest(fw.buffer.data(), fw.length, fw.digest.data(), fw.digest.size()),
            0);
  const ToolRun list = packTool("--list " + shellQuoted(copy));
  EXPECT_NE(list.out.find(base::format("entry 0 name=\"new_fw.v2\" vid=0x2E7B pid=0x0D55")),
            std::string::npos)
      << list.out;
  // A firmware update leaves the target list as it was.
  EXPECT_NE(list.out.find("targets: 1234ABCD"), std::string::npos) << list.out;
  EXPECT_EQ(packTool("--verify " + shellQuoted(copy)).status, 0);
  EXPECT_EQ(testutil::readFile(exe_), original_);
}

TEST_F(EditorTest, FirmwareDialogRefusesWhatIsNotAFirmwareFile) {
  const std::string text = writeBin("notes.txt", {1, 2, 3});
  const std::string empty = writeBin("empty.bin", {});
  const std::string upper = writeBin("UPPER.BINARY", image(112, 0x2E7B, 0x0E01, 0x0301, 3));
  host_.files = {text, empty, dir_.file("gone.bin"), upper};
  auto menu = openMenu();
  testing::internal::CaptureStdout();
  inDialog(*menu, idc::kUpdateFw, [&](TemplateDialog& d) {
    click(d, idc::kFwSave);        // nothing chosen yet
    click(d, idc::kSelectFwFile);  // .txt
    click(d, idc::kFwSave);
    click(d, idc::kSelectFwFile);  // empty
    click(d, idc::kSelectFwFile);  // missing
    click(d, idc::kFwSave);
    click(d, idc::kSelectFwFile);  // cancelled dialog: nothing changes
    click(d, idc::kSelectFwFile);  // the extension is compared in lower case, by its start
  });
  const std::string out = testing::internal::GetCapturedStdout();
  // A refused file leaves nothing chosen, so each later save still asks for firmware; the missing
  // file raises no message here.
  EXPECT_EQ(takeMessages(),
            (std::vector<std::string>{"Please load FW.", "Please load .bin file", "Please load FW.",
                                      "The firmware file is empty.", "Please load FW."}));
  // The missing file is reported on stdout with CRLF line ends instead of in a message box.
  EXPECT_NE(out.find("Cannot open : \r\n  " + dir_.file("gone.bin") + "\r\n"), std::string::npos)
      << out;
  // Nothing was saved, so the copy is unchanged.
  EXPECT_EQ(testutil::readFile(menu->copy().copyPath), original_);

  inDialog(*menu, idc::kUpdateFw, [&](TemplateDialog& d) {
    host_.files = {upper};
    click(d, idc::kSelectFwFile);
    click(d, idc::kFwSave);
  });
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Update FW OK."});
  // ".BINARY" is cut whole, leaving "UPPER" as the entry name.
  EXPECT_EQ(readPackage(menu->copy().copyPath).entryName(0), "UPPER");
}

TEST_F(EditorTest, ShiftAndCtrlDumpTheEntryIntoTheCurrentFolder) {
  const auto cwd = std::filesystem::current_path();
  // The working directory is switched to the test folder so the dump lands there, and switched
  // back before the assertions so a failed ASSERT cannot leave it changed.
  std::filesystem::current_path(dir_.path());
  auto menu = openMenu();
  host_.modifiers = Qt::ShiftModifier;
  inDialog(*menu, idc::kUpdateFw, [](TemplateDialog&) {});
  // Shift alone dumps nothing; Shift with Ctrl writes the entry into a folder named after it.
  EXPECT_FALSE(std::filesystem::exists(dir_.file("0_first_fw")));
  host_.modifiers = Qt::ShiftModifier | Qt::ControlModifier;
  inDialog(*menu, idc::kUpdateFw, [](TemplateDialog&) {});
  const auto dumped = testutil::readFile(dir_.file("0_first_fw/sf.bin"));
  std::filesystem::current_path(cwd);
  // The dump may be longer than the firmware; only its start must match.
  ASSERT_GE(dumped.size(), firmware_.size());
  EXPECT_TRUE(std::equal(firmware_.begin(), firmware_.end(), dumped.begin()));
}

// A package without entries gets its first entry from the dialog.
TEST_F(EditorTest, FirmwareDialogGivesAnEmptyPackageItsFirstEntry) {
  std::filesystem::remove(exe_);
  // /bin/true is a real executable that holds no package, so the editor opens on an empty one.
  std::filesystem::copy_file("/bin/true", exe_);
  const auto fw = image(112, 0x2E7B, 0x0C42, 0x0102, 5);
  host_.files = {writeBin("only.bin", fw)};
  auto menu = openMenu();
  inDialog(*menu, idc::kUpdateFw, [&](TemplateDialog& d) {
    EXPECT_EQ(d.listBox(idc::kEntryList)->count(), 0);
    // With no entry, the pane shows only the reader's size error.
    EXPECT_EQ(pane(d), "Invalid buffer size.\n");
    click(d, idc::kSelectFwFile);
    click(d, idc::kFwSave);
    // The list refreshes inside the same dialog after the save.
    EXPECT_EQ(items(d.listBox(idc::kEntryList)), std::vector<std::string>{"0 : only"});
  });
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Update FW OK."});
  auto package = readPackage(menu->copy().copyPath);
  app::RunFirmware out;
  EXPECT_TRUE(package.LoadPackageEntry(0, out).ok);
  EXPECT_EQ(packTool("--verify " + shellQuoted(menu->copy().copyPath)).status, 0);
}

}  // namespace
}  // namespace editor_ui_test
