// tarnwick-pack --sign as scripts run it: the signature it stores, a signature kept while the
// package still matches it and removed (with a word) when the changes broke it, and key files
// it refuses without waiting on them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "sys/resource_store.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/trust/key_pair.h"
#include "trust/package_signature.h"

namespace {

using testutil::bytesOf;
using testutil::writeFile;

// The tool is run from the build tree as a separate process, just as a script would run it.
const std::string kPackTool = std::string(TARNWICK_BUILD_DIR) + "/tools/tarnwick-pack";

class PackSignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Any executable serves as the base that the package is appended to; fw.bin is 4096 bytes of
    // 0x5A.
    std::filesystem::copy_file("/bin/true", dir_.file("base-exe"));
    writeFile(dir_.file("fw.bin"), std::vector<uint8_t>(4096, 0x5A));
    key_ = testutil::makeKeyPair();
    writeFile(dir_.file("key.pem"), bytesOf(key_.privatePem));
    writeFile(dir_.file("pub.pem"), bytesOf(key_.publicPem));
  }

  testutil::CommandResult run(const std::string& args) {
    // The tool path and every file path (see q) are single-quoted, because the command line is
    // passed as one string.
    return testutil::runCommand("'" + kPackTool + "' " + args);
  }
  std::string q(const std::string& name) { return "'" + dir_.file(name) + "'"; }
  std::string signatureLine(const std::string& exe) {
    const testutil::CommandResult list = run("--list " + q(exe));
    const size_t at = list.out.find("signature: ");
    // Returns the text from "signature: " up to the next newline, or to the end of the text when
    // there is none; when the line is missing it returns the whole output, so a failing comparison
    // shows what was printed.
    return at == std::string::npos ? list.out : list.out.substr(at, list.out.find('\n', at) - at);
  }

  testutil::TempDir dir_;
  testutil::PemKeyPair key_;
};

TEST_F(PackSignTest, SignsKeepsAMatchingSignatureAndRemovesABrokenOne) {
  testutil::CommandResult r = run(q("signed") + " --from " + q("base-exe") +
                                  " --entry 0=" + q("fw.bin") + " --sign " + q("key.pem"));
  ASSERT_EQ(r.status, 0) << r.out;
  const size_t at = r.out.find("signed with key ");
  ASSERT_NE(at, std::string::npos) << r.out;
  // Skips the 16 characters of "signed with key " and keeps the next 23 as the key print, which
  // every later listing must repeat.
  const std::string print = r.out.substr(at + 16, 23);
  EXPECT_EQ(signatureLine("signed"), "signature: key " + print);
  // The stored signature is also checked with the library, not only through the tool's own report.
  const sys::ResourceStore store = sys::ResourceStore::open(dir_.file("signed"));
  const trust::StoredSignature stored = trust::storedSignature(store);
  ASSERT_EQ(stored.state, trust::SignatureState::kPresent);
  EXPECT_TRUE(trust::signatureMatches(store, stored.signature));

  // Copied without a change: the signature still holds and stays.
  r = run(q("copy") + " --from " + q("signed"));
  ASSERT_EQ(r.status, 0) << r.out;
  // Because the package did not change, the tool says nothing about its signature.
  EXPECT_EQ(r.out.find("signature"), std::string::npos) << r.out;
  EXPECT_EQ(signatureLine("copy"), "signature: key " + print);

  // Changed: the signature would be a lie, so it goes, and the tool says so.
  r = run(q("retitled") + " --from " + q("signed") + " --title Other");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("no longer matches its signature (key " + print +
                       "); the signature was removed, sign it again with --sign KEY"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(signatureLine("retitled"), "signature: none");

  // Signed again after the change.
  r = run(q("resigned") + " --from " + q("retitled") + " --sign " + q("key.pem"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(signatureLine("resigned"), "signature: key " + print);
}

TEST_F(PackSignTest, RefusesWhatIsNotAnEd25519PrivateKeyAndWritesNothing) {
  ASSERT_EQ(::mkfifo(dir_.file("fifo").c_str(), 0600), 0);  // no writer: opening must not wait
  writeFile(dir_.file("ed448.pem"), bytesOf(testutil::makeKeyPair("ED448").privatePem));
  const struct {
    const char* key;
    const char* says;
  } cases[] = {
      {"pub.pem", "not a PEM private key"},
      {"ed448.pem", "not an Ed25519 key"},
      {"fifo", "is not a key file (a regular file of at most 64 KiB)"},
      {"missing.pem", "cannot open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const testutil::CommandResult r = run(q("out") + " --from " + q("base-exe") +
                                          " --entry 0=" + q("fw.bin") + " --sign " + q(c.key));
    // Every rejected key ends with status 1, and no output file is left behind.
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir_.file("out")));
  }
  const testutil::CommandResult usage = run(q("out") + " --from " + q("base-exe") + " --sign");
  // When --sign is given no key path, the arguments are a usage error with status 2, which is kept
  // apart from the key errors above.
  EXPECT_EQ(usage.status, 2) << usage.out;
}

}  // namespace
