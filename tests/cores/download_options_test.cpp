/*
 * Checks the download option record and the progress reporter. An option is found only when the
 * record carries its mark and an entry's mask holds every bit of the flag, and the first such
 * entry supplies the data. Reporting writes only the outputs that were given.
 */
#include "camlib/cores/download_options.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace camlib;

namespace {

TEST(DownloadOptions, EmptyRecordHasMarkCountAndNoOption) {
  DownloadOptions o = DownloadOptions::Empty();
  EXPECT_EQ(std::memcmp(o.bytes.data(), "1AY&S", 5), 0);
  EXPECT_EQ(o.bytes[5], 32);
  EXPECT_EQ(o.bytes[6] | o.bytes[7] | o.bytes[8], 0);
  EXPECT_FALSE(HasDownloadOption(&o, 1));
  // With no record at all the lookup answers false rather than failing.
  EXPECT_FALSE(HasDownloadOption(nullptr, 1));
}

TEST(DownloadOptions, OptionTest) {
  struct Case {
    const char* name;
    uint32_t mask;
    uint32_t flag;
    bool present;
  };
  const Case cases[] = {
      {"exact bit", 8, 8, true},
      {"mask holds more bits", 0x109, 0x101, true},
      {"missing bit", 0x100, 0x101, false},
      {"zero mask", 0, 1, false},
      {"uninitialised fill", 0xCCCCCCCC, 4, false},
      {"all ones", 0xFFFFFFFF, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadOptions o = DownloadOptions::Empty();
    o.SetEntry(31, c.mask);
    EXPECT_EQ(HasDownloadOption(&o, c.flag), c.present);
  }
}

TEST(DownloadOptions, FirstMatchingEntryGivesTheDataAndTheMarkIsRequired) {
  DownloadOptions o = DownloadOptions::Empty();
  const uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const uint8_t b[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  o.SetEntry(3, 0xCCCCCCCC, b);  // never an option
  o.SetEntry(5, 0x11, a);
  o.SetEntry(6, 0x10, b);
  std::span<const uint8_t> data;
  // Entries 5 (0x11) and 6 (0x10) both hold 0x10; the lower entry wins, so its data a comes back.
  ASSERT_TRUE(HasDownloadOption(&o, 0x10, &data));
  ASSERT_EQ(data.size(), 8u);
  EXPECT_EQ(std::memcmp(data.data(), a, 8), 0);

  o.bytes[0] = '2';
  EXPECT_FALSE(HasDownloadOption(&o, 0x10));
}

TEST(DownloadProgressOutputs, EachOutputOnlyWhenGiven) {
  // Static because a lambda without captures, as used here, can reach only a static and not a
  // local.
  static int last = -1;
  uint8_t stage = 0, percent = 0;
  DownloadProgress all(&stage, &percent, [](int v) { last = v; });
  all.Report(23, 40);
  EXPECT_EQ(stage, 23);
  EXPECT_EQ(percent, 40);
  EXPECT_EQ(last, 40);
  all.Mark(27, 100);
  EXPECT_EQ(stage, 27);
  EXPECT_EQ(last, 40);  // marking leaves the callback alone
  DownloadProgress none(nullptr, nullptr, nullptr);
  none.Report(25, 100);  // nothing to write, nothing to call
}

}  // namespace
