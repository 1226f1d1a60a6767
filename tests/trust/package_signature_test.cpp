// The signature of a package: the bytes it covers (every resource but the signature, in a fixed
// form), that it is plain Ed25519 over them, and that every change of the package shows.
#include "trust/package_signature.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "sys/resource_store.h"
#include "tests/support/temp_dir.h"
#include "tests/trust/key_pair.h"
#include "trust/package_admission.h"
#include "trust/package_signing.h"

namespace {

using testutil::readFile;
using testutil::writeFile;

// kBin names its type by a string and kRcdata by a number; the layout test shows the two forms are
// written differently in the canonical bytes.
const sys::ResourceType kBin = sys::ResourceType::named("BIN");
const sys::ResourceType kRcdata = sys::ResourceType::number(sys::kRtRcdata);

// Writes one resource into the file and commits it, and returns true only if both the update and
// the commit succeed. The tests also pass an empty vector to take a resource away, as in "a
// resource removed" and in the moves below.
bool store(const std::string& path, const sys::ResourceType& type, uint16_t id, uint16_t language,
           std::vector<uint8_t> data) {
  sys::ResourceUpdate u = sys::ResourceUpdate::begin(path, false);
  return u.update(type, id, language, data) && u.end(false) == sys::StoreStatus::kOk;
}

// Each test starts from a copy of /bin/true that holds three resources and is signed with a fresh
// key. keys_ holds that key's public half, filled in by hand so that no folder permissions come
// into play.
class PackageSignatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = dir_.file("exe");
    // A real executable puts a program image in front of the package, which the "executable before
    // the container changed" case measures with imageSize.
    std::filesystem::copy_file("/bin/true", exe_);
    ASSERT_TRUE(store(exe_, kBin, 1000, 1024, {1, 2, 3, 4}));
    ASSERT_TRUE(store(exe_, kRcdata, 158, 1024, {9, 9}));
    ASSERT_TRUE(store(exe_, sys::ResourceType::number(sys::kRtString), 9, 1033, {7}));
    pair_ = testutil::makeKeyPair();
    writeFile(dir_.file("key.pem"), testutil::bytesOf(pair_.privatePem));
    std::string error;
    std::optional<trust::PrivateKey> key = trust::readPrivateKeyFile(dir_.file("key.pem"), &error);
    ASSERT_TRUE(key) << error;
    // Signing comes after all three stores, so the signature covers them; any store on the file
    // afterwards changes what signatureMatches compares.
    ASSERT_TRUE(trust::signPackageFile(exe_, *key, &error)) << error;
    std::string why;
    keys_.state = trust::TrustedKeys::State::kOk;
    keys_.folder = "/keys";
    keys_.keys.push_back(
        {"k.pem", *trust::publicKeyFromPem(testutil::bytesOf(pair_.publicPem), &why)});
  }

  testutil::TempDir dir_;
  std::string exe_;
  testutil::PemKeyPair pair_;
  trust::TrustedKeys keys_;
};

// The signature resource here is stored by hand with filler bytes, yet it is absent from the
// expected bytes, whose count is 2.
TEST(CanonicalPackageBytes, AreTheDocumentedLayout) {
  testutil::TempDir dir;
  const std::string exe = dir.file("exe");
  std::filesystem::copy_file("/bin/true", exe);
  ASSERT_TRUE(store(exe, kBin, 1000, 1024, {0xA1, 0xA2, 0xA3}));
  ASSERT_TRUE(store(exe, kRcdata, 158, 1024, {0xB1}));
  // The output order differs from the insertion order: RCDATA 158 comes before BIN 1000. Ids and
  // languages are two little-endian bytes, so 1000 = 0x03E8 gives E8 03 and 1024 = 0x0400 gives 00
  // 04. Each size is eight little-endian bytes, so 3 becomes 3, 0, 0, 0, 0, 0, 0, 0.
  ASSERT_TRUE(store(exe, trust::signatureType(), 1, 1024, std::vector<uint8_t>(104, 0x55)));
  // clang-format off
  const std::vector<uint8_t> expected = {
      'T', 'A', 'R', 'N', 'W', 'I', 'C', 'K', '-', 'P', 'K', 'G', '-', 'V', '1', 0,
      2, 0, 0, 0,                                  // two resources (the signature is left out)
      0, 10, 0, 0, 0, 158, 0, 0x00, 0x04,          // numbered type 10, no name, id, language
      1, 0, 0, 0, 0, 0, 0, 0, 0xB1,                // size, bytes
      1, 0, 0, 3, 0, 'B', 'I', 'N', 0xE8, 0x03, 0x00, 0x04,  // named type "BIN", id, language
      3, 0, 0, 0, 0, 0, 0, 0, 0xA1, 0xA2, 0xA3};
  // clang-format on
  EXPECT_EQ(trust::canonicalPackageBytes(sys::ResourceStore::open(exe)), expected);
  // The tool's package store leaves large resources in the file: the same bytes come out.
  EXPECT_EQ(trust::canonicalPackageBytes(sys::ResourceStore::open(exe, 2)), expected);
}

TEST_F(PackageSignatureTest, IsPlainEd25519OverTheCanonicalBytes) {
  // OpenSSL's own command verifies it, so the signature can be checked without this tool.
  if (std::system("openssl version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl command";
  // The canonical bytes and the raw signature go into separate files, so openssl checks exactly
  // the message and signature this code compares.
  const sys::ResourceStore s = sys::ResourceStore::open(exe_);
  const trust::StoredSignature stored = trust::storedSignature(s);
  ASSERT_EQ(stored.state, trust::SignatureState::kPresent);
  writeFile(dir_.file("signed.bin"), trust::canonicalPackageBytes(s));
  writeFile(dir_.file("sig.bin"), std::vector<uint8_t>(stored.signature.signature.begin(),
                                                       stored.signature.signature.end()));
  writeFile(dir_.file("pub.pem"), testutil::bytesOf(pair_.publicPem));
  // -rawin makes pkeyutl take the message itself rather than a digest, as Ed25519 requires; an
  // exit status of 0 means openssl accepted the signature.
  const std::string command = "openssl pkeyutl -verify -pubin -inkey '" + dir_.file("pub.pem") +
                              "' -rawin -in '" + dir_.file("signed.bin") + "' -sigfile '" +
                              dir_.file("sig.bin") + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

// Each change is applied to a fresh copy of the signed file. stillMatches says whether the old
// signature should still verify, and admission with a required signature must refuse exactly the
// copies where it does not.
TEST_F(PackageSignatureTest, EveryChangeOfThePackageBreaksItAndRewritingDoesNot) {
  struct Change {
    const char* name;
    std::function<bool(const std::string&)> apply;
    bool stillMatches;
  };
  const Change changes[] = {
      {"container written again unchanged",
       [](const std::string& p) {
         // Storing RCDATA 158 again with the bytes it already holds leaves the canonical bytes
         // equal, so the file is rewritten but the signature still holds.
         return store(p, kRcdata, 158, 1024, {9, 9});
       },
       true},
      {"executable before the container changed",
       [](const std::string& p) {
         // The signature covers the package, not the program that carries it.
         std::vector<uint8_t> bytes = readFile(p);
         // imageSize is where the program ends and the package begins. One zero byte inserted
         // there makes the program part grow while every resource stays the same; the store must
         // still open for the case to count.
         const uint64_t at = sys::ResourceStore::open(p).imageSize();
         std::vector<uint8_t> program(bytes.begin(), bytes.begin() + static_cast<long>(at));
         program.push_back(0);
         program.insert(program.end(), bytes.begin() + static_cast<long>(at), bytes.end());
         writeFile(p, program);
         return sys::ResourceStore::open(p).ok();
       },
       true},
      {"one byte of a resource",
       [](const std::string& p) {
         return store(p, kBin, 1000, 1024, {1, 2, 3, 5});
       },
       false},
      {"a byte added to a resource",
       [](const std::string& p) {
         return store(p, kBin, 1000, 1024, {1, 2, 3, 4, 0});
       },
       false},
      {"a resource moved to another id",
       [](const std::string& p) {
         // A move is a removal plus an addition of the same bytes. Only the id changes, from 158
         // to 159, and because the id is part of the canonical bytes the signature must fail.
         return store(p, kRcdata, 158, 1024, {}) && store(p, kRcdata, 159, 1024, {9, 9});
       },
       false},
      {"a resource moved to another language",
       [](const std::string& p) {
         // Here only the language changes, from 1024 to 1033.
         return store(p, kRcdata, 158, 1024, {}) && store(p, kRcdata, 158, 1033, {9, 9});
       },
       false},
      {"a resource moved to another type",
       [](const std::string& p) {
         // "BIN" and "LEN" have the same length, so only the name bytes differ, not the size of
         // the entry.
         return store(p, kBin, 1000, 1024, {}) &&
                store(p, sys::ResourceType::named("LEN"), 1000, 1024, {1, 2, 3, 4});
       },
       false},
      {"a resource added", [](const std::string& p) { return store(p, kRcdata, 169, 1024, {1}); },
       false},
      {"a resource removed", [](const std::string& p) { return store(p, kRcdata, 158, 1024, {}); },
       false},
  };
  // The previous copy is removed first because copy_file with default options fails when the
  // target exists.
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    const std::string copy = dir_.file("changed");
    std::filesystem::remove(copy);
    std::filesystem::copy_file(exe_, copy);
    ASSERT_TRUE(c.apply(copy));
    const sys::ResourceStore s = sys::ResourceStore::open(copy);
    const trust::StoredSignature stored = trust::storedSignature(s);
    // The signature resource must still read as present after every change, so a mismatch comes
    // from the covered bytes and not from a lost signature.
    ASSERT_EQ(stored.state, trust::SignatureState::kPresent);
    EXPECT_EQ(trust::signatureMatches(s, stored.signature), c.stillMatches);
    keys_.requireSignature = true;
    EXPECT_EQ(trust::admitPackage(s, keys_).refused(), !c.stillMatches);
  }
}

// The signature resource is damaged in three ways: 103 bytes, 104 bytes of zeros, and a second
// resource under id 2. Each must read as kMalformed and make admission refuse with that reason.
TEST_F(PackageSignatureTest, ASignatureResourceThatIsNotOneIsMalformed) {
  // Each damage starts again from the same signed bytes, because the file is rewritten from good
  // before it is applied.
  const std::vector<uint8_t> good = readFile(exe_);
  const std::function<bool(const std::string&)> damages[] = {
      [](const std::string& p) {
        return store(p, trust::signatureType(), 1, 1024, std::vector<uint8_t>(103, 0));
      },
      [](const std::string& p) {
        return store(p, trust::signatureType(), 1, 1024, std::vector<uint8_t>(104, 0));
      },
      [&](const std::string& p) {  // a second signature beside the real one
        // The duplicate copies the real signature's bytes, so the only fault left is that there
        // are two of them.
        return store(p, trust::signatureType(), 2, 1024,
                     sys::ResourceStore::open(p).find(trust::signatureType(), 1)->data);
      },
  };
  for (size_t i = 0; i < std::size(damages); ++i) {
    SCOPED_TRACE(i);
    writeFile(exe_, good);
    ASSERT_TRUE(damages[i](exe_));
    const sys::ResourceStore s = sys::ResourceStore::open(exe_);
    EXPECT_EQ(trust::storedSignature(s).state, trust::SignatureState::kMalformed);
    keys_.requireSignature = true;
    const trust::Admission refused = trust::admitPackage(s, keys_);
    EXPECT_TRUE(refused.refused());
    EXPECT_NE(refused.reason.find("signature resource is malformed"), std::string::npos);
    // Signing again leaves one good signature.
    std::string error;
    // keys_ still requires a signature, so passing admission afterwards means the re-signed file
    // verifies with the fixture's key.
    const auto key = trust::readPrivateKeyFile(dir_.file("key.pem"), &error);
    ASSERT_TRUE(trust::signPackageFile(exe_, *key, &error)) << error;
    EXPECT_FALSE(trust::admitPackage(sys::ResourceStore::open(exe_), keys_).refused());
  }
}

}  // namespace
