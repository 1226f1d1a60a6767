/*
 * Tests the storage behind the flash side. A backing file is created or resized, its content
 * persists across processes through the file mapping, and NOR bit rules apply to the file.
 * Unusable locations and oversized content are refused with an error text. The FlashFile fixture
 * makes a fresh temporary directory per test and points a 64 KB part at flash.bin inside it. Both
 * are removed afterwards.
 */
#include "devsim/flash_storage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/paths.h"
#include "flash_test_util.h"

namespace devsim::test {
namespace {

class FlashFile : public FlashTest {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so `pattern` names the created directory afterwards.
    std::string pattern = base::tempDirectory() + "flash_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/flash.bin";
  }
  void TearDown() override {
    // Only flash.bin is removed before rmdir, so a test that creates other files must remove them
    // itself or the directory stays.
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  std::vector<uint8_t> fileBytes() {
    std::ifstream in(path_, std::ios::binary);
    // Reads the whole file; a missing file gives an empty vector.
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void writeFile(const std::vector<uint8_t>& bytes) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  std::unique_ptr<FlashSide> openSide() {
    FlashConfig config;
    config.chipCode = 107;
    config.flashType = 23;  // 64 KB
    config.flashFile = path_;
    return makeSide(config);
  }

  std::string dir_, path_;
};

// Opening with no file creates one of the part size, filled with 0xFF and with permission bits
// 0600.
TEST_F(FlashFile, MissingFileBecomesABlankOwnerOnlyFlash) {
  auto side = openSide();
  ASSERT_TRUE(side);
  EXPECT_EQ(fileBytes(), std::vector<uint8_t>(64 * 1024, 0xFF));
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A 3-byte file keeps its bytes and is padded with 0xFF to 64 KB. A file 10 bytes longer than the
// part stays unchanged on disk, but contents() shows only the part's 64 KB.
TEST_F(FlashFile, ShortFileIsExtendedWithErasedBytesAndLongerFileKeepsItsTail) {
  writeFile({0x12, 0x34, 0x56});
  {
    auto side = openSide();
    ASSERT_TRUE(side);
    auto bytes = fileBytes();
    ASSERT_EQ(bytes.size(), 64u * 1024);
    EXPECT_EQ(bytes[0], 0x12);
    EXPECT_EQ(bytes[2], 0x56);
    EXPECT_EQ(bytes[3], 0xFF);
    EXPECT_EQ(bytes.back(), 0xFF);
  }
  std::vector<uint8_t> longer(64 * 1024 + 10, 0x00);
  writeFile(longer);
  auto side = openSide();
  ASSERT_TRUE(side);
  EXPECT_EQ(fileBytes(), longer);
  EXPECT_EQ(side->contents().size(), 64u * 1024);
}

// A process programs the flash and ends abruptly; the next process sees what it programmed.
TEST_F(FlashFile, FlashWrittenByOneProcessIsSeenByTheNext) {
  // The child uses its own clock and calls makeFlashSide directly, and it reports failures through
  // exit codes 2 and 3, which the parent's check for 0 catches.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    base::VirtualClock clock;
    base::ScopedClock scoped(clock);
    std::string error;
    FlashConfig config;
    config.chipCode = 107;
    config.flashType = 23;
    config.flashFile = path_;
    auto side = makeFlashSide(config, &error);
    if (!side) _exit(2);
    std::vector<uint8_t> block(1024, 0x5A);
    // The address goes in as 4 little-endian bytes, so this is 0x1000, the same layout set32
    // builds. Control 14 sets it and control 15 writes the 1024-byte block, which covers 0x1000 to
    // 0x13FF.
    uint8_t address[4] = {0x00, 0x10, 0x00, 0x00};
    if (side->setControl(14, address) != 0 || side->setControl(15, block) != 0) _exit(3);
    _exit(0);  // no destructor runs: the mapping is all that carries the data
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  auto side = openSide();
  ASSERT_TRUE(side);
  // Checks one byte on each side of both ends of the block.
  EXPECT_EQ(side->contents()[0x0FFF], 0xFF);
  EXPECT_EQ(side->contents()[0x1000], 0x5A);
  EXPECT_EQ(side->contents()[0x13FF], 0x5A);
  EXPECT_EQ(side->contents()[0x1400], 0xFF);
  // Still NOR: the second process cannot set those bits without an erase.
  std::vector<uint8_t> ones(1024, 0xFF);
  // Programming 0xFF over 0x5A cannot set bits, so the file still holds 0x5A. Control 13 erases at
  // the address, and the file then shows 0xFF, so each change reaches the file at once.
  ASSERT_EQ(set32(*side, 14, 0x1000), 0);
  ASSERT_EQ(side->setControl(15, ones), 0);
  EXPECT_EQ(fileBytes()[0x1000], 0x5A);
  ASSERT_EQ(set32(*side, 13, 0x1000), 0);
  EXPECT_EQ(fileBytes()[0x1000], 0xFF);
}

// Each refusal is checked against the latest message, because `error` is reused across the calls.
TEST_F(FlashFile, UnusableLocationsAreRefusedWithAReason) {
  FlashConfig config;
  config.flashType = 23;
  std::string error;
  config.flashFile = dir_;  // a folder
  EXPECT_EQ(makeFlashSide(config, &error), nullptr);
  EXPECT_NE(error.find("cannot open the flash file"), std::string::npos) << error;
  std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  config.flashFile = fifo;
  EXPECT_EQ(makeFlashSide(config, &error), nullptr);
  // The fifo is removed before the check, so TearDown's rmdir can still succeed if the check
  // fails.
  unlink(fifo.c_str());
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  config.flashFile = dir_ + "/missing/flash.bin";
  EXPECT_EQ(makeFlashSide(config, &error), nullptr);
  EXPECT_NE(error.find("cannot open the flash file"), std::string::npos) << error;
  config.flashFile.clear();
  // Without a file the storage is memory, and content one byte over 64 KB is refused.
  config.initialContent.assign(64 * 1024 + 1, 0);
  EXPECT_EQ(makeFlashSide(config, &error), nullptr);
  EXPECT_NE(error.find("larger than the flash part"), std::string::npos) << error;
}

// Memory storage starts with initialContent at address 0 and 0xFF in every byte after it.
TEST_F(FlashFile, MemoryFlashStartsWithTheGivenContent) {
  FlashConfig config;
  config.chipCode = 107;
  config.flashType = 23;
  config.initialContent = {0x01, 0x02};
  auto side = makeSide(config);
  EXPECT_EQ(side->contents()[1], 0x02);
  EXPECT_EQ(side->contents()[2], 0xFF);
}

}  // namespace
}  // namespace devsim::test
