/*
 * Tests how flash extension files are read and how they feed part identification. The checks cover
 * ParseExtensionHex's text rules, ReadExtensionFlashIni filling a FlashTypeInfo from custom and
 * non-custom files, ExtensionFlashCommandExplore matching an ID triple across a list, and
 * extension code 83 passing through Get_FlashType_By_ID, GetFlashSizeAndName and
 * PrepareFlashCommandTable. ScratchFolder and customPart put plain extension files on disk.
 * ExtensionFolderTest writes encrypted files into a module folder and checks that the lookup
 * decrypts them into a private folder. Both fixtures reset the default command table on entry and
 * exit, because preparing an extension part rewrites that shared table and the change would
 * otherwise carry into later tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/paths.h"
#include "camlib/crypto/aes_cipher.h"
#include "camlib/flash/flash_extension.h"
#include "camlib/flash/flash_identification.h"

using namespace camlib;

namespace fs = std::filesystem;

namespace {

// A scratch folder for decrypted-form extension files, removed at the end of the test.
class ScratchFolder {
 public:
  // mkdtemp replaces the trailing XXXXXX in place and returns the same buffer, which is why it
  // gets the string's writable data pointer.
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "flashext-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
  }
  // Deletes the folder together with every file written into it, so each test starts from an empty
  // folder.
  ~ScratchFolder() { fs::remove_all(dir_); }
  // Writes the text byte for byte (binary mode keeps the \r\n endings) and returns the full path,
  // which the tests pass straight to the reader.
  std::string write(const std::string& name, const std::string& text) const {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

 private:
  std::string dir_;
};

// A complete extension file for a part with the given ID bytes and a recognisable command set.
std::string customPart(const std::string& manu, const std::string& type, const std::string& dev,
                       const std::string& extra = "") {
  // Values are hex. FLASH_SIZE=100000 reads as 0x100000. The FLASH_COMMAND keys appear in the
  // order the tests expect in info.commands and in the command table, and PP32 comes last. extra
  // lands after the OTHERS section.
  return "[EXTENSION_TYPE]\r\nNAME=XY25Q80\r\nCUSTOM_FLASH=1\r\n"
         "[FLASH_ID]\r\nMANU_ID=" + manu + "\r\nINSTRUCTION=" + type + "\r\nDEVICE_ID=" + dev +
         "\r\n[FLASH_COMMAND]\r\nREAD=13\r\nFAST_READ=1B\r\nRDSR=15\r\nWREN=16\r\nWRDI=14\r\n"
         "SECTOR_ERASE=21\r\nBLOCK_ERASE=D9\r\nCHIP_ERASE=C8\r\nPAGE_PROGRAM=12\r\n"
         "AAI_PROGRAM=AD\r\nEWSR=51\r\nWRSR=11\r\nPP32=2\r\n"
         "[OTHERS]\r\nFLASH_SIZE=100000\r\nREGISTER_STATUS_COUNT=2\r\n" + extra;
}

}  // namespace

// The table pins the parser. Empty text gives 0, and digits are case-insensitive. A space counts
// as a zero digit (" 1" is 0x01, "1 " is 0x10). Any other non-hex character, including the "0x"
// prefix and a sign, gives 0x10001. Text longer than 20 characters gives 0x10000.
TEST(ExtensionHex, Rules) {
  struct Case {
    const char* text;
    uint32_t value;
  };
  const Case cases[] = {
      {"", 0},           {"1F", 0x1F},        {"c7", 0xC7},     {" 1", 0x01},
      {"1 ", 0x10},      {"G", 0x10001},      {"0x1", 0x10001}, {"-1", 0x10001},
      {"FFFFFFF", 0xFFFFFFF},
      {"000000000000000000001", 0x10000},  // longer than 20 characters
  };
  // The quoted input is printed so that a failure names its case.
  for (const Case& c : cases) EXPECT_EQ(ParseExtensionHex(c.text), c.value) << '"' << c.text << '"';
}

TEST(ExtensionFile, ReadsACustomPart) {
  ScratchFolder dir;
  // The decrypted text ends in the zero bytes of its last cipher block.
  std::string text = customPart("EF", "40", "14");
  // The reader must stop at the first NUL rather than take the padding as part of the last value,
  // REGISTER_STATUS_COUNT=2.
  text.append(11, '\0');
  FlashTypeInfo info;
  ASSERT_EQ(ReadExtensionFlashIni(dir.write("a.dat", text), &info), S_OK);
  EXPECT_EQ(info.name, "XY25Q80");
  // wideName is the UTF-16 copy of the same name.
  EXPECT_EQ(info.wideName, u"XY25Q80");
  EXPECT_EQ(info.manufacturerId, 0xEF);
  EXPECT_EQ(info.memoryTypeId, 0x40);
  EXPECT_EQ(info.deviceId, 0x14);
  // The twelve command bytes in file order, READ through WRSR. PP32 is kept in a separate field.
  EXPECT_EQ(info.commands, (std::array<uint8_t, 12>{0x13, 0x1B, 0x15, 0x16, 0x14, 0x21, 0xD9,
                                                    0xC8, 0x12, 0xAD, 0x51, 0x11}));
  EXPECT_EQ(info.pp32, 2);
  EXPECT_EQ(info.flashSize, 0x100000u);
  EXPECT_EQ(info.statusRegisterCount, 2);
}

// The reader keeps at most 3 characters of an ID or command value and 7 of FLASH_SIZE, then stores
// the low byte of the parsed ID or command. MANU_ID=1234 is cut to "123", which gives 0x123 and
// stores 0x23. FLASH_SIZE=123456789 is cut to "1234567". Absent keys take defaults: the name,
// INSTRUCTION "64", a FAST_READ of 0 and one status register. LF-only line endings are accepted as
// well.
TEST(ExtensionFile, ValuesAreCutToTheReaderBuffers) {
  ScratchFolder dir;
  FlashTypeInfo info;
  std::string path = dir.write(
      "a.dat", "[EXTENSION_TYPE]\nCUSTOM_FLASH=1\n[FLASH_ID]\nMANU_ID=1234\nDEVICE_ID=zz\n"
               "[FLASH_COMMAND]\nREAD=0x03\n[OTHERS]\nFLASH_SIZE=123456789\n");
  ASSERT_EQ(ReadExtensionFlashIni(path, &info), S_OK);
  EXPECT_EQ(info.name, "Unknown Flash");
  EXPECT_EQ(info.manufacturerId, 0x23);  // "123"
  EXPECT_EQ(info.memoryTypeId, 0x64);    // absent: default "64"
  EXPECT_EQ(info.deviceId, 0x01);        // not hex: 0x10001
  EXPECT_EQ(info.commands[0], 0x01);     // "0x0" is not hex
  EXPECT_EQ(info.commands[1], 0x00);
  EXPECT_EQ(info.flashSize, 0x1234567u);
  EXPECT_EQ(info.statusRegisterCount, 1);
}

TEST(ExtensionFile, NonCustomFileTakesOnlyTheName) {
  ScratchFolder dir;
  FlashTypeInfo info;
  // A custom part read first must not leak its fields into the next file.
  ReadExtensionFlashIni(dir.write("a.dat", customPart("EF", "40", "14")), &info);
  for (const char* custom : {"CUSTOM_FLASH=0\n", "CUSTOM_FLASH=2\n", ""}) {
    std::string text = customPart("EF", "40", "14");
    // 16 is the length of "CUSTOM_FLASH=1\r\n". Replacing it with "" drops the key altogether, and
    // only the value 1 counts as custom.
    text.replace(text.find("CUSTOM_FLASH=1\r\n"), 16, custom);
    ASSERT_EQ(ReadExtensionFlashIni(dir.write("b.dat", text), &info), S_OK);
    EXPECT_EQ(info.name, "XY25Q80");
    EXPECT_TRUE(info.hasPlaceholderId()) << custom;
    EXPECT_EQ(info.commands, (std::array<uint8_t, 12>{}));
    // 0x20000 is the size a non-custom file leaves, the same default size that undefined codes
    // report.
    EXPECT_EQ(info.flashSize, 0x20000u);
  }
}

// Explore reads the list files in order into info and stops at the first file whose triple
// matches. With no match the answer is E_NOINTERFACE and info holds the last file read. A null
// list and an empty list are answered differently.
TEST(ExtensionFile, ExploreFindsTheMatchingFile) {
  ScratchFolder dir;
  ExtensionList list = {dir.write("a.dat", customPart("EF", "40", "14")),
                        dir.write("b.dat", customPart("C8", "40", "16")),
                        dir.write("c.dat", customPart("9D", "60", "17"))};
  FlashTypeInfo info;
  EXPECT_EQ(ExtensionFlashCommandExplore(0xC8, 0x40, 0x16, &info, &list), S_OK);
  EXPECT_EQ(info.deviceId, 0x16);
  EXPECT_EQ(ExtensionFlashCommandExplore(0xC8, 0x40, 0x17, &info, &list), E_NOINTERFACE);
  EXPECT_EQ(info.manufacturerId, 0x9D);  // the last file read
  EXPECT_EQ(ExtensionFlashCommandExplore(0xC8, 0x40, 0x16, &info, nullptr), 110);
  // With a null list, explore writes this marked name instead of reading any file.
  EXPECT_EQ(info.name, "xUnknown Flashx");
  ExtensionList empty;
  EXPECT_EQ(ExtensionFlashCommandExplore(0xC8, 0x40, 0x16, &info, &empty), E_NOTIMPL);
}

// Both ends reset the default command table, because PrepareFlashCommandTable for code 83
// overwrites it.
class ExtensionPartTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetDefaultFlashCommandTable(); }
  void TearDown() override { ResetDefaultFlashCommandTable(); }
  ScratchFolder dir_;
};

TEST_F(ExtensionPartTest, LookupSizeNameAndCommandsOfAnExtensionPart) {
  FlashIdentity identity;
  identity.extensionList = {dir_.write("a.dat", customPart("EF", "41", "14"))};
  const uint8_t id[3] = {0xEF, 0x41, 0x14};  // no built-in part has this JEDEC ID
  // EF 41 14 matches only the extension file, so the lookup answers with extension code 83.
  ASSERT_EQ(Get_FlashType_By_ID(&identity, id, kInstructionJedecId), 83);
  uint32_t size = 0;
  char name[kFlashNameSize];
  ASSERT_EQ(GetFlashSizeAndName(&identity, 83, &size, name), S_OK);
  EXPECT_EQ(size, 0x100000u);
  // An extension part's name is reported with a leading '*'.
  EXPECT_STREQ(name, "*XY25Q80");

  flash_tables::FlashCommandTable table{};
  ASSERT_EQ(PrepareFlashCommandTable(&identity, 83, nullptr, &table), S_OK);
  // READ stays 0x03; PP32 becomes the attribute byte.
  const flash_tables::FlashCommandTable expected{0x03, 0x1B, 0x15, 0x16, 0x14, 0x21, 0xD9,
                                                 0xC8, 0x12, 0xAD, 0x51, 0x11, 0x02};
  EXPECT_EQ(table, expected);
  // The rewritten default table now serves every default-table code; fixed tables do not change.
  ASSERT_EQ(PrepareFlashCommandTable(&identity, 5, nullptr, &table), S_OK);
  EXPECT_EQ(table, expected);
  ASSERT_EQ(PrepareFlashCommandTable(&identity, 72, nullptr, &table), S_OK);
  EXPECT_EQ(table, flash_tables::kCommandTable1);
}

TEST_F(ExtensionPartTest, UnknownPartFallsBackToTheDefaultTable) {
  FlashIdentity identity;
  identity.extensionList = {dir_.write("a.dat", customPart("EF", "40", "14"))};
  const uint8_t id[3] = {0x12, 0x34, 0x56};
  // The triple matches neither the built-in parts nor the extension file, so the code is 0. Asking
  // size and name for 0 then runs explore, which finds no match and answers E_NOINTERFACE.
  EXPECT_EQ(Get_FlashType_By_ID(&identity, id, kInstructionJedecId), 0);
  uint32_t size = 0;
  EXPECT_EQ(GetFlashSizeAndName(&identity, 0, &size, nullptr), E_NOINTERFACE);
  flash_tables::FlashCommandTable table{};
  // With no extension part identified, code 83 yields the unchanged default table rather than an
  // error.
  EXPECT_EQ(PrepareFlashCommandTable(&identity, 83, nullptr, &table), S_OK);
  EXPECT_EQ(table, flash_tables::kDefaultCommandTable);
}

TEST_F(ExtensionPartTest, NameOnlyFileAnswersInvalidParameter) {
  // A file with CUSTOM_FLASH other than 1 matches only the placeholder triple.
  FlashIdentity identity;
  identity.extensionList = {
      dir_.write("a.dat", "[EXTENSION_TYPE]\nNAME=Loose\nCUSTOM_FLASH=0\n[FLASH_ID]\nMANU_ID=EF\n")};
  const uint8_t real[3] = {0xEF, 0x64, 0x78};
  // The file's MANU_ID is never used because the file is not custom, so even a triple beginning
  // with EF finds nothing.
  EXPECT_EQ(Get_FlashType_By_ID(&identity, real, kInstructionJedecId), 0);
  ASSERT_EQ(Get_FlashType_By_ID(&identity, kPlaceholderFlashId.data(), kInstructionJedecId), 83);
  flash_tables::FlashCommandTable table = flash_tables::kCommandTable1;
  // The identified file carries no commands, so preparation fails. Both the caller's table and the
  // shared default table are left as they were.
  EXPECT_EQ(PrepareFlashCommandTable(&identity, 83, nullptr, &table), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(table, flash_tables::kCommandTable1);  // untouched
  EXPECT_EQ(DefaultFlashCommandTable(), flash_tables::kDefaultCommandTable);
}

// Each chip code has one byte offset for the flash type: 0xC006 for 102 and 103, 0x501F for 104,
// 0x6010 for 105, and 2 for 106, 107 and 109. The value written depends on both the chip and the
// type. For example, code 83 gives 0 on 102, 1 on 105 and 0x46 on 109.
TEST(ImageFlashType, WritesTheChipSpecificByte) {
  struct Case {
    uint8_t chip;
    uint8_t flashType;
    size_t offset;
    uint8_t value;
  };
  const Case cases[] = {
      {102, 25, 0xC006, 0},  {103, 72, 0xC006, 1},   {104, 74, 0x501F, 4},
      {105, 78, 0x6010, 6},  {105, 82, 0x6010, 7},   {106, 76, 2, 8},
      {107, 70, 2, 5},       {109, 83, 2, 0x46},     {102, 83, 0xC006, 0},
      {105, 83, 0x6010, 1},  {109, 0, 2, 4},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image(0x10000, 0xEE);
    EXPECT_EQ(SetImageFlashType(image.data(), image.size(), c.chip, c.flashType), 1);
    EXPECT_EQ(image[c.offset], c.value) << int(c.chip) << "/" << int(c.flashType);
    image[c.offset] = 0xEE;
    // Restoring the one expected byte and then counting the 0xEE bytes shows that no other byte
    // changed.
    EXPECT_EQ(std::count(image.begin(), image.end(), 0xEE), 0x10000) << "one byte only";
  }
  std::vector<uint8_t> image(0x10000, 0xEE);
  // Chip 113 has no flash type byte: the call reports 1 but writes nothing.
  EXPECT_EQ(SetImageFlashType(image.data(), image.size(), 113, 72), 1);
  EXPECT_EQ(std::count(image.begin(), image.end(), 0xEE), 0x10000);
  // A short image is left alone rather than written past its end.
  std::vector<uint8_t> shortImage(0x100, 0xEE);
  // Offset 0x501F lies beyond a 0x100-byte image, so nothing is written even though the call still
  // reports 1.
  EXPECT_EQ(SetImageFlashType(shortImage.data(), shortImage.size(), 104, 72), 1);
  EXPECT_EQ(std::count(shortImage.begin(), shortImage.end(), 0xEE), 0x100);
}

namespace {

// Writes text as an encrypted extension file (zero padding to whole cipher blocks).
void writeEncrypted(const fs::path& path, const std::string& text) {
  std::vector<uint8_t> plain(text.begin(), text.end());
  // Rounds up to whole 16-byte blocks with zero bytes. For example, 300 bytes become (300 + 15) /
  // 16 * 16 = 304. This zero tail is what the reader later sees after decrypting.
  plain.resize((plain.size() + 15) / 16 * 16, 0);
  std::vector<uint8_t> cipher(plain.size());
  // ASSERT_TRUE is allowed here only because the function returns void. A failure stops this
  // helper, and the calling test goes on.
  ASSERT_TRUE(PackageEncrypt(plain.data(), plain.size(), cipher.data()));
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(cipher.data()), static_cast<std::streamsize>(cipher.size()));
}

// Builds a temporary module folder with an empty extension subfolder and makes it the module
// directory for the library. TearDown clears that setting before deleting the folder, so later
// tests do not point at a path that is gone.
class ExtensionFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDefaultFlashCommandTable();
    std::string pattern = (fs::temp_directory_path() / "flashmod-XXXXXX").string();
    module_ = ::mkdtemp(pattern.data());
    fs::create_directory(module_ / "extension");
    base::setModuleDirectory(module_.string());
  }
  void TearDown() override {
    base::setModuleDirectory("");
    fs::remove_all(module_);
    ResetDefaultFlashCommandTable();
  }
  fs::path module_;
};

}  // namespace

// Only regular, non-hidden files ending in .dat are listed. notes.txt, .hidden.dat and the
// directory folder.dat are skipped, while plain.dat is listed even though it decrypts to noise.
TEST_F(ExtensionFolderTest, DecryptsTheDatFilesOnceIntoAPrivateFolder) {
  fs::path ext = module_ / "extension";
  writeEncrypted(ext / "b.dat", customPart("EF", "41", "14"));
  writeEncrypted(ext / "a.dat", customPart("C8", "41", "16"));
  writeEncrypted(ext / "notes.txt", customPart("C8", "41", "17"));
  writeEncrypted(ext / ".hidden.dat", customPart("C8", "41", "18"));
  fs::create_directory(ext / "folder.dat");
  std::ofstream(ext / "plain.dat") << "not encrypted";  // decrypts to noise, matches nothing

  FlashIdentity identity;
  FlashIdentity companion;
  identity.companion = &companion;
  const uint8_t id[3] = {0xEF, 0x41, 0x14};
  ASSERT_EQ(Get_FlashType_By_ID(&identity, id, kInstructionJedecId), 83);
  ASSERT_EQ(identity.extensionList.size(), 3u);  // a.dat, b.dat, plain.dat in name order
  EXPECT_EQ(fs::path(identity.extensionList[0]).filename(), "a.dat");
  EXPECT_EQ(fs::path(identity.extensionList[1]).filename(), "b.dat");
  // The companion identity receives the same list, so it never has to scan or decrypt again.
  EXPECT_EQ(companion.extensionList, identity.extensionList);
  fs::path decrypted = fs::path(identity.extensionList[0]).parent_path();
  EXPECT_NE(decrypted, ext);
  // Masking with perms::all keeps only the permission bits. The decrypted folder must give the
  // owner full access and give group and others none.
  EXPECT_EQ(fs::status(decrypted).permissions() & fs::perms::all, fs::perms::owner_all);

  // Later lookups use the list already loaded, even when the folder has gone.
  fs::remove_all(ext);
  flash_tables::FlashCommandTable table{};
  ASSERT_EQ(PrepareFlashCommandTable(&identity, 83, nullptr, &table), S_OK);
  // A second preparation still works from the loaded list and does not scan again; the list size
  // staying at 3 shows nothing was appended.
  ASSERT_EQ(PrepareFlashCommandTable(&identity, 83, nullptr, &table), S_OK);
  EXPECT_EQ(identity.extensionList.size(), 3u);
  EXPECT_EQ(table[1], 0x1B);
  uint32_t size = 0;
  EXPECT_EQ(GetFlashSizeAndName(&identity, 83, &size, nullptr), S_OK);
  EXPECT_EQ(size, 0x100000u);
}

// A missing extension folder is not an error: the list comes back empty with S_OK.
TEST_F(ExtensionFolderTest, NoFolderGivesAnEmptyList) {
  fs::remove_all(module_ / "extension");
  ExtensionList list;
  EXPECT_EQ(GetListAndDecrypt(&list), S_OK);
  EXPECT_TRUE(list.empty());
  FlashIdentity identity;
  const uint8_t id[3] = {0x12, 0x34, 0x56};
  EXPECT_EQ(Get_FlashType_By_ID(&identity, id, kInstructionJedecId), 0);
  uint32_t size = 0;
  EXPECT_EQ(GetFlashSizeAndName(&identity, 0, &size, nullptr), E_NOTIMPL);  // explore: empty list
}
