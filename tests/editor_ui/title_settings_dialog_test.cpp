// "Update Title" and "Update Setting".
#include "editor/ui/modify_title.h"
#include "tests/editor_ui/editor_fixture.h"

namespace editor_ui_test {
namespace {

TEST_F(EditorTest, TitleDialogShowsAndStoresTheTitle) {
  auto menu = openMenu();
  inDialog(*menu, idc::kUpdateTitle, [&](TemplateDialog& d) {
    EXPECT_EQ(d.windowTitle(), "Update Title");
    EXPECT_EQ(d.label(idc::kCurrentTitle)->text(), "Camera Updater");
    // An empty edit is ignored: no message and nothing stored.
    click(d, idc::kTitleSave);  // an empty edit does nothing
    EXPECT_TRUE(takeMessages().empty());
    QTest::keyClicks(d.lineEdit(idc::kTitleEdit), "Kamera-Aktualisierung ");
    // A non-ASCII letter checks that the title survives as UTF-16 in the resource and as UTF-8 in
    // the tool's listing.
    d.lineEdit(idc::kTitleEdit)->insert(QString::fromUtf8("\u00e4"));
    click(d, idc::kTitleSave);
    // The current-title label shows the new title after the save.
    EXPECT_EQ(d.label(idc::kCurrentTitle)->text(),
              QString::fromUtf8("Kamera-Aktualisierung \u00e4"));
  });
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Update title ok"});
  const std::string copy = menu->copy().copyPath;
  EXPECT_EQ(editor::ui::readTitle(copy), u"Kamera-Aktualisierung \u00e4");
  const ToolRun list = packTool("--list " + shellQuoted(copy));
  EXPECT_NE(list.out.find("title: Kamera-Aktualisierung \u00e4\n"), std::string::npos) << list.out;
  // Only the copy changed; the executable keeps its old title.
  EXPECT_EQ(editor::ui::readTitle(exe_), u"Camera Updater");
  // A successful save needs no retry, so no waits are recorded.
  EXPECT_TRUE(clock_.waits().empty());
}

QPlainTextEdit* edit(TemplateDialog& d) {
  return d.textEdit(idc::kSettingsEdit);
}

// Loads the settings resource and returns its text up to the first zero byte within its size, or
// an empty string if it cannot be loaded.
std::string storedSettings(app::FirmwarePackage package) {
  app::PackageBuffer text;
  if (!package.LoadPackageResource(editor::kTypeRcdata, editor::kSettingsId, true, text)) return {};
  const auto end = std::find(text.bytes.begin(), text.bytes.begin() + text.size, 0);
  return std::string(text.bytes.begin(), end);
}

TEST_F(EditorTest, SettingDialogEditsTheEmbeddedText) {
  auto menu = openMenu();
  inDialog(*menu, idc::kUpdateSetting, [&](TemplateDialog& d) {
    EXPECT_EQ(d.windowTitle(), "Update Setting");
    EXPECT_EQ(edit(d)->toPlainText(), "[SETTING]\nRetryTimes=3\n");
    // Return in the edit starts a new line; Esc and Return elsewhere leave the dialog open.
    edit(d)->setFocus();
    edit(d)->moveCursor(QTextCursor::End);
    QTest::keyClicks(edit(d), "AutoClose=1");
    QTest::keyClick(edit(d), Qt::Key_Return);
    QTest::keyClicks(edit(d), "checkac=0");
    // Esc in the edit and Return on the dialog itself do not close it.
    QTest::keyClick(edit(d), Qt::Key_Escape);
    QTest::keyClick(&d, Qt::Key_Return);
    EXPECT_TRUE(d.isVisible());
    click(d, idc::kSettingsSave);
  });
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Update setting ok"});
  // The stored text is exactly the edit's plain text, with no line end added after the last line.
  EXPECT_EQ(storedSettings(readPackage(menu->copy().copyPath)),
            "[SETTING]\nRetryTimes=3\nAutoClose=1\ncheckac=0");

  inDialog(*menu, idc::kUpdateSetting, [&](TemplateDialog& d) {
    // An empty edit saves nothing and says so; the copy keeps the earlier text until "x" is saved.
    edit(d)->clear();
    click(d, idc::kSettingsSave);
    QTest::keyClicks(edit(d), "x");
    click(d, idc::kSettingsSave);
  });
  EXPECT_EQ(takeMessages(), (std::vector<std::string>{"nothing to save", "Update setting ok"}));
  EXPECT_EQ(storedSettings(readPackage(menu->copy().copyPath)), "x");
}

TEST_F(EditorTest, SettingsTextAbove4096BytesIsRefusedWhole) {
  auto menu = openMenu();
  inDialog(*menu, idc::kUpdateSetting, [&](TemplateDialog& d) {
    // Exactly 4096 bytes are accepted.
    edit(d)->setPlainText(QString(4096, QChar('a')));
    click(d, idc::kSettingsSave);
    // 4095 'a' plus 'ä', two bytes in UTF-8, make 4097 bytes: the whole text is refused, not cut,
    // and the stored 4096 'a' stay.
    edit(d)->setPlainText(QString(4095, QChar('a')) + QString::fromUtf8("\u00e4"));
    click(d, idc::kSettingsSave);
  });
  const auto said = takeMessages();
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0], "Update setting ok");
  EXPECT_EQ(said[1].rfind("Update setting fail\n", 0), 0u) << said[1];
  EXPECT_EQ(storedSettings(readPackage(menu->copy().copyPath)), std::string(4096, 'a'));
}

}  // namespace
}  // namespace editor_ui_test
