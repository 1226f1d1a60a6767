/*
 * Tests PackageWriter against a temporary copy file: each step writes through a fresh writer, then
 * reopens the file with ResourceStore to read the resource back by type, id and language.
 * Everything the writer reports goes into said_, so successful writes expect it empty and failures
 * compare the exact text. The title tests build their expected blocks with encodeStringBlock and
 * check that StoreTitle puts the title in slot 6 of string resource 9, either in a new block or by
 * rewriting only that slot of an existing one.
 */
#include "package/package_writer.h"

#include <gtest/gtest.h>

#include "sys/resource_store.h"
#include "sys/resource_store_strings.h"
#include "tests/support/temp_dir.h"

namespace {

using editor::PackageWriter;
using sys::ResourceStore;
using testutil::bytesOf;
using testutil::writeFile;

class PackageWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    copyPath_ = dir_.file("copy.tmp");
    // The copy must exist before any writer opens it; its contents are only a placeholder.
    writeFile(copyPath_, bytesOf("EXECUTABLE"));
  }
  PackageWriter writer() {
    return PackageWriter(copyPath_, [this](std::string_view t) { said_ += t; });
  }
  std::vector<uint8_t> resource(const sys::ResourceType& type, uint16_t id,
                                uint16_t language = sys::kLanguageNeutral) {
    // The store is reopened on every call, so it reads what the last writer left on disk.
    const auto store = ResourceStore::open(copyPath_);
    const sys::Resource* r = store.find(type, id, language);
    // A missing resource reads as an empty vector, so an absent resource compares unequal to any
    // written bytes.
    return r ? r->data : std::vector<uint8_t>{};
  }
  std::vector<uint8_t> titleBlock(uint16_t language = sys::kLanguageNeutral) {
    return resource(editor::kTypeString, 9, language);
  }

  testutil::TempDir dir_;
  std::string copyPath_;
  std::string said_;
};

TEST_F(PackageWriterTest, PlainWritesStoreBytesAndFilePaddedWithFF) {
  const uint8_t len[4] = {0x00, 0x01, 0xE0, 0x52};
  EXPECT_TRUE(writer().WriteResourceBytes(len, 4, editor::kTypeLen, 1000, false));
  EXPECT_EQ(resource(editor::kTypeLen, 1000), std::vector<uint8_t>(len, len + 4));

  writeFile(dir_.file("fw.bin"), std::vector<uint8_t>(21, 0x11));
  EXPECT_TRUE(writer().WriteResourceFromFile(dir_.file("fw.bin"), editor::kTypeBin, 1000, false));
  // The 21 bytes of 0x11 read back as 32 bytes, and the last 11 of them are 0xFF.
  auto expected = std::vector<uint8_t>(21, 0x11);
  expected.resize(32, 0xFF);
  EXPECT_EQ(resource(editor::kTypeBin, 1000), expected);
  EXPECT_EQ(said_, "");
}

TEST_F(PackageWriterTest, FailuresAreReportedWithTheirMessages) {
  EXPECT_FALSE(
      writer().WriteResourceFromFile(dir_.file("none.bin"), editor::kTypeBin, 1000, false));
  // This is the exact text reported when the source file cannot be opened; the CRLF line endings
  // are part of it.
  EXPECT_EQ(said_, "Cannot open : \r\n  " + dir_.file("none.bin") + "\r\n");

  said_.clear();
  PackageWriter missingCopy(dir_.file("gone.tmp"), [this](std::string_view t) { said_ += t; });
  EXPECT_FALSE(missingCopy.WriteResourceBytes(bytesOf("x").data(), 1, editor::kTypeLen, 1, false));
  EXPECT_EQ(said_, "Could not open " + dir_.file("gone.tmp") + " for writing.\n");
}

std::vector<uint8_t> block(const std::vector<std::u16string>& strings) {
  sys::StringBlock b;
  for (size_t i = 0; i < strings.size(); ++i) b[i] = strings[i];
  return sys::encodeStringBlock(b);
}

TEST_F(PackageWriterTest, TitleBuildsANewBlockWhenThereIsNoneOrOnlyEmptyStrings) {
  ASSERT_TRUE(writer().StoreTitle(u"Cam", sys::kLanguageNeutral));
  const auto expected = block({u"", u"", u"", u"", u"", u"", u"Cam"});
  EXPECT_EQ(titleBlock(), expected);
  // An all-empty block is 32 bytes, and "Cam" adds 2 bytes for each of its 3 characters, giving
  // 38.
  EXPECT_EQ(expected.size(), 32u + 2 * 3);

  // A 32-byte block of empty strings is replaced the same way.
  ASSERT_TRUE(writer().WriteResourceBytes(block({}).data(), 32, editor::kTypeString, 9, false));
  ASSERT_TRUE(writer().StoreTitle(u"Cam", sys::kLanguageNeutral));
  EXPECT_EQ(titleBlock(), expected);
}

TEST_F(PackageWriterTest, TitleChangeKeepsTheOtherStringsOfTheBlock) {
  const std::u16string longTitle = u"Camera Update Tool!";  // 19 characters
  ASSERT_EQ(longTitle.size(), 19u);
  const auto before = block({u"first", u"", u"x", u"", u"", u"", longTitle, u"", u"after"});
  ASSERT_TRUE(
      writer().WriteResourceBytes(before.data(), before.size(), editor::kTypeString, 9, false));

  // Another language gets its own block; the neutral one is untouched.
  ASSERT_TRUE(writer().StoreTitle(u"Short", 1033));
  // Language 1033 has no block of its own yet, so a new block is built for it with only the title.
  EXPECT_EQ(titleBlock(1033), block({u"", u"", u"", u"", u"", u"", u"Short"}));
  EXPECT_EQ(titleBlock(), before);

  // 19 characters down to 5 shrinks the block by 28 bytes.
  ASSERT_TRUE(writer().StoreTitle(u"Short", sys::kLanguageNeutral));
  const auto changed = titleBlock();
  // Going from 19 to 5 characters removes 14 characters at 2 bytes each, which is 28 bytes.
  EXPECT_EQ(changed.size(), before.size() - 28);
  EXPECT_EQ(changed, block({u"first", u"", u"x", u"", u"", u"", u"Short", u"", u"after"}));
}

TEST_F(PackageWriterTest, TitleOnABlockCutBeforeItsTitleStartsAFreshBlock) {
  auto cut = block({u"a string that is long enough to pass 32 bytes"});
  cut.resize(cut.size() - 20);  // the lengths of strings 129 to 143 are gone
  ASSERT_GT(cut.size(), 32u);
  ASSERT_TRUE(writer().WriteResourceBytes(cut.data(), cut.size(), editor::kTypeString, 9, false));
  ASSERT_TRUE(writer().StoreTitle(u"T", sys::kLanguageNeutral));
  // None of the cut block's strings are carried over; only the new title remains, in slot 6.
  EXPECT_EQ(titleBlock(), block({u"", u"", u"", u"", u"", u"", u"T"}));
}

}  // namespace
