#include "camlib/crypto/extension_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "crypto_test_util.h"

using namespace camlib;

namespace fs = std::filesystem;

namespace {

class ExtensionFileTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tarnwick_ext_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream f(path(name), std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  }

  std::vector<uint8_t> read(const std::string& name) const {
    std::ifstream f(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }

  size_t entryCount() const {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }

  fs::path dir_;
};

// The file is padded with zeros to whole blocks and every decrypted byte is written.
TEST_F(ExtensionFileTest, DecryptsZeroPaddedBlocks) {
  for (size_t n : {size_t{0}, size_t{100}, size_t{4096}}) {
    SCOPED_TRACE(n);
    auto data = cryptotest::randomBytes(n, 9);
    write("flash.dat", data);
    ASSERT_EQ(DecryptExtensionFile(path("flash.dat"), path("flash.txt")), 0);
    data.resize(cryptotest::paddedSize(n), 0);
    EXPECT_EQ(read("flash.txt"), cryptotest::opensslCbc(false, kFirmwareKey, data));
  }
  EXPECT_EQ(entryCount(), 2u);  // no temporary file left behind
}

// The decrypted text is the vendor's command table: only its owner may read it, also where an
// older target was readable by all.
TEST_F(ExtensionFileTest, ReplacesAnOlderTargetWithAnOwnerOnlyFile) {
  write("old.txt", std::vector<uint8_t>(5000, 'x'));
  fs::permissions(path("old.txt"), fs::perms(0644));
  write("flash.dat", cryptotest::randomBytes(32, 1));
  ASSERT_EQ(DecryptExtensionFile(path("flash.dat"), path("old.txt")), 0);
  EXPECT_EQ(read("old.txt").size(), 32u);
  EXPECT_EQ(fs::status(path("old.txt")).permissions(), fs::perms(0600));
}

TEST_F(ExtensionFileTest, FailsWithoutTouchingAnything) {
  write("flash.dat", cryptotest::randomBytes(32, 1));
  EXPECT_EQ(DecryptExtensionFile(path("missing.dat"), path("out.txt")), 1);
  EXPECT_FALSE(fs::exists(path("out.txt")));
  EXPECT_EQ(DecryptExtensionFile(path("flash.dat"), path("no/such/dir/out.txt")), 1);
  EXPECT_EQ(DecryptExtensionFile(dir_.string(), path("out.txt")), 1);  // a folder is no file
  EXPECT_EQ(entryCount(), 1u);
}

// A link planted at the target name is neither followed nor replaced.
TEST_F(ExtensionFileTest, RefusesSymbolicLinkAtTarget) {
  write("flash.dat", cryptotest::randomBytes(32, 1));
  write("victim", {'k', 'e', 'e', 'p'});
  fs::create_symlink(path("victim"), path("out.txt"));
  EXPECT_EQ(DecryptExtensionFile(path("flash.dat"), path("out.txt")), 1);
  EXPECT_EQ(read("victim"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_TRUE(fs::is_symlink(path("out.txt")));
}

}  // namespace
