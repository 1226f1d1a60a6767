// "Update Device List": the identities, their checks, and what reaches the stored list.
#include "editor/ui/parse_hex16.h"
#include "tests/editor_ui/editor_fixture.h"

namespace editor_ui_test {
namespace {

using editor::ui::ParseHex16;

TEST(ParseHex16, ReadsUpToEightHexDigitsWithBlanksAsZero) {
  struct Case {
    std::u16string text;
    uint32_t value;
  } const cases[] = {
      {u"", 0},
      {u"0", 0},
      {u"2E7B", 0x2E7B},
      {u"2e7b", 0x2E7B},
      {u"fFfF", 0xFFFF},
      {u"  7B", 0x7B},
      {u"7 B ", 0x70B0},
      {u"10000", 0x10000},        // valid digits, but above 16 bits
      {u"FFFFFFFF", 0xFFFFFFFF},  // eight digits are still read
      {u"000000000", 0x10000},    // more than eight characters
      {u"2EG7", 0x10001},
      {u"0x12", 0x10001},
      {u"12-3", 0x10001},
      {u"\t123", 0x10001},   // only a space counts as a blank
      {u"\uFF11", 0x10001},  // a full-width digit is not a digit
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseHex16(c.text), c.value) << std::string(c.text.begin(), c.text.end());
  }
}

QListWidget* identities(TemplateDialog& d) {
  return d.listBox(idc::kIdentityList);
}

void add(TemplateDialog& d, const char* text) {
  d.lineEdit(idc::kIdentityEdit)->clear();
  QTest::keyClicks(d.lineEdit(idc::kIdentityEdit), text);
  click(d, idc::kAdd);
}

TEST_F(EditorTest, AddChecksTheIdentityAndKeepsTheListFreeOfRepeats) {
  auto menu = openMenu();
  inDialog(*menu, idc::kUpdateDeviceList, [&](TemplateDialog& d) {
    EXPECT_EQ(d.windowTitle(), "Update VID/PID list");
    // The stored list first, then the identity of the package's own entry.
    EXPECT_EQ(items(identities(d)), (std::vector<std::string>{"1234ABCD", "2E7B0C42"}));
    struct Case {
      const char* text;
      const char* message;  // nullptr: added
    } const cases[] = {
        {"2E7B0B1", "Invalid format, VIDPID must 8 characters"},
        {"2E7B0B123", "Invalid format, VIDPID must 8 characters"},
        {"2EG70B12", "Invalid VID"},
        {"2E7B0B1Z", "Invalid PID"},
        {"0x7B0B12", "Invalid VID"},
        {"  7B0B12", nullptr},
        {"2e7b0b12", nullptr},
        {"2E7B0B12", nullptr},  // present in the other letter case: not added again
        {"1234abcd", nullptr},
        {"007B0B12", nullptr},  // the same identity as "  7B0B12"
    };
    for (const Case& c : cases) {
      add(d, c.text);
      EXPECT_EQ(takeMessages(),
                c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{})
          << c.text;
    }
    EXPECT_EQ(items(identities(d)),
              (std::vector<std::string>{"1234ABCD", "2E7B0C42", "  7B0B12", "2e7b0b12"}));
    identities(d)->setCurrentRow(0);
    click(d, idc::kDelete);
    EXPECT_EQ(items(identities(d)), (std::vector<std::string>{"2E7B0C42", "  7B0B12", "2e7b0b12"}));
  });
  EXPECT_EQ(testutil::readFile(menu->copy().copyPath), original_) << "nothing saved yet";
}

TEST_F(EditorTest, SaveStoresTheListWithoutTheEntriesOwnIdentities) {
  auto menu = openMenu();
  inDialog(*menu, idc::kUpdateDeviceList, [&](TemplateDialog& d) {
    identities(d)->setCurrentRow(0);  // 1234ABCD goes
    click(d, idc::kDelete);
    add(d, "  7B0B12");
    add(d, "abcd0001");
    click(d, idc::kListSave);
    EXPECT_EQ(takeMessages(), std::vector<std::string>{"Update white list ok"});
    // The entry's identity is shown again after the reload, though it is not stored.
    EXPECT_EQ(items(identities(d)), (std::vector<std::string>{"2E7B0C42", "  7B0B12", "abcd0001"}));
  });
  const std::string copy = menu->copy().copyPath;
  auto package = readPackage(copy);
  package.LoadTargetDeviceList();
  EXPECT_EQ(package.targetWords(), (std::vector<uint16_t>{0x007B, 0x0B12, 0xABCD, 0x0001}));
  const ToolRun list = packTool("--list " + shellQuoted(copy));
  EXPECT_NE(list.out.find("targets: 007B0B12 ABCD0001\n"), std::string::npos) << list.out;

  // A new dialog shows what was stored, in the stored form, and the entry's identity.
  inDialog(*menu, idc::kUpdateDeviceList, [&](TemplateDialog& d) {
    EXPECT_EQ(items(identities(d)), (std::vector<std::string>{"007B0B12", "ABCD0001", "2E7B0C42"}));
    // Emptied, the list is stored as its header alone.
    identities(d)->clear();
    click(d, idc::kListSave);
  });
  EXPECT_EQ(takeMessages(), std::vector<std::string>{"Update white list ok"});
  app::PackageBuffer stored;
  ASSERT_TRUE(readPackage(copy).LoadPackageResource(editor::kTypeRcdata, editor::kTargetListId,
                                                    false, stored));
  EXPECT_EQ(stored.size, 16u);
  EXPECT_EQ(packTool("--verify " + shellQuoted(copy)).status, 0);
}

TEST_F(EditorTest, MoreIdentitiesThanTheToolReadsAreRefusedNotCut) {
  auto menu = openMenu();
  inDialog(*menu, idc::kUpdateDeviceList, [&](TemplateDialog& d) {
    for (int i = 0; i < 501; ++i)
      identities(d)->addItem(QString::asprintf("1111%04X", static_cast<unsigned>(i)));
    click(d, idc::kListSave);
  });
  const auto said = takeMessages();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].rfind("Update white list fail\n", 0), 0u) << said[0];
  EXPECT_NE(said[0].find("at most 500"), std::string::npos) << said[0];
  EXPECT_EQ(testutil::readFile(menu->copy().copyPath), original_);
}

}  // namespace
}  // namespace editor_ui_test
