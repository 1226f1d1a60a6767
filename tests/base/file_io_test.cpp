// Whole-file replacement with the access each kind of file needs, and whole reads that refuse a
// file shorter than asked for.
#include "base/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/replace_file.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes, so a leftover tail from the old content would show.
std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ReplaceFile, WritesTheContentWithItsAccessAndLeavesNoTemporary) {
  struct Case {
    base::FileAccess access;
    fs::perms perms;
  } cases[] = {{base::FileAccess::kReadableByAll, fs::perms(0644)},
               {base::FileAccess::kOwnerOnly, fs::perms(0600)}};
  for (const Case& c : cases) {
    testutil::TempDir dir;
    const fs::path target = fs::path(dir.path()) / "result.txt";
    // The old content is longer than the new, so an in-place overwrite without truncation would
    // leave a visible tail.
    std::ofstream(target) << "old content that is longer";
    ASSERT_TRUE(base::replaceFile(target.string(), "new", c.access));
    EXPECT_EQ(readText(target), "new");
    // The resulting mode follows the access argument: 0644 for kReadableByAll, 0600 for
    // kOwnerOnly.
    EXPECT_EQ(fs::status(target).permissions(), c.perms);
    // Exactly one directory entry means no temporary file is left beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  }
}

TEST(ReadAll, ReadsExactlyTheBytesAskedForAndRefusesAShortFile) {
  testutil::TempDir dir;
  const fs::path file = fs::path(dir.path()) / "five";
  std::ofstream(file) << "12345";
  // Six bytes of room let the second read ask for one byte more than the five the file holds.
  std::vector<char> bytes(6, 0);
  {
    base::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.valid());
    ASSERT_TRUE(base::readAll(fd.get(), bytes.data(), 5));
    EXPECT_EQ(std::string(bytes.data(), 5), "12345");
  }
  // A fresh descriptor starts at offset 0, so the short read below is caused by the file's length,
  // not by the earlier read.
  base::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_FALSE(base::readAll(fd.get(), bytes.data(), 6));
  // closeChecked reports whether the close succeeded and leaves the wrapper invalid, so nothing
  // closes the descriptor a second time.
  EXPECT_TRUE(fd.closeChecked());
  EXPECT_FALSE(fd.valid());
}

}  // namespace
