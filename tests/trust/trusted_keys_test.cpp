// The trusted-keys folder: when it counts (owner and write permissions of it and of the folders
// above it), which key files are taken, and that no file in it can make the tool wait.
#include "trust/trusted_keys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "tests/support/temp_dir.h"
#include "tests/trust/key_pair.h"

namespace {

using State = trust::TrustedKeys::State;

void writeText(const std::string& path, const std::string& text) {
  testutil::writeFile(path, testutil::bytesOf(text));
}

// The reason is looked for as a substring, and an empty one is found in any reason, so cases with
// "" check only the state.
struct FolderCase {
  const char* name;
  std::function<void(const std::string& top, const std::string& keys)> arrange;
  State state;
  const char* reason;  // part of the reason when untrusted
  bool rootOnly;       // needs root (a folder given to another user)
};

// Each case builds etc/trusted-keys in a fresh temp dir, both folders at mode 0755, with one
// public key and a require-signature file, then lets arrange change it. For kOk, the
// require-signature file must be seen and exactly one key taken.
TEST(TrustedKeysFolder, CountsOnlyWhenNobodyButItsOwnerCanChangeIt) {
  const FolderCase cases[] = {
      {"absent", [](const std::string&, const std::string& k) { std::filesystem::remove_all(k); },
       State::kAbsent, "", false},
      {"owner only", [](const std::string&, const std::string&) {}, State::kOk, "", false},
      {"writable by others",
       [](const std::string&, const std::string& k) { ::chmod(k.c_str(), 0757); },
       State::kUntrusted, "can be written by others", false},
      {"writable by its group",
       [](const std::string&, const std::string& k) { ::chmod(k.c_str(), 0775); },
       State::kUntrusted, "can be written by others", false},
      {"sticky and writable by all",  // others could still add their own keys
       [](const std::string&, const std::string& k) { ::chmod(k.c_str(), 01777); },
       State::kUntrusted, "can be written by others", false},
      {"a folder above writable by others",
       [](const std::string& t, const std::string&) { ::chmod(t.c_str(), 0777); },
       State::kUntrusted, "can be written by others", false},
      {"a sticky folder above, like /tmp",
       [](const std::string& t, const std::string&) { ::chmod(t.c_str(), 01777); }, State::kOk, "",
       false},
      {"a link to a good folder",
       [](const std::string& t, const std::string& k) {
         // The path handed to readTrustedKeys becomes a link to the real folder and still reads as
         // kOk, unlike a linked key file, which the next test skips.
         std::filesystem::rename(k, t + "/real");
         std::filesystem::create_directory_symlink(t + "/real", k);
       },
       State::kOk, "", false},
      {"a file, not a folder",
       [](const std::string&, const std::string& k) {
         // Replacing the folder with an empty regular file gives kUntrusted, not kAbsent.
         std::filesystem::remove_all(k);
         writeText(k, "");
       },
       State::kUntrusted, "cannot be opened as a folder", false},
      {"another user's folder",
       [](const std::string&, const std::string& k) {
         // chown needs root, so rootOnly makes the loop skip this case for other users.
         EXPECT_EQ(::chown(k.c_str(), 65534, 65534), 0);
       },
       State::kUntrusted, "belongs to user 65534, not to root", true},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.rootOnly && ::geteuid() != 0) continue;
    testutil::TempDir dir;
    const std::string top = dir.file("etc");
    const std::string keys = top + "/trusted-keys";
    std::filesystem::create_directories(keys);
    ::chmod(top.c_str(), 0755);
    ::chmod(keys.c_str(), 0755);
    writeText(keys + "/factory.pem", testutil::makeKeyPair().publicPem);
    writeText(keys + "/require-signature", "");
    c.arrange(top, keys);
    const trust::TrustedKeys read = trust::readTrustedKeys(keys);
    EXPECT_EQ(read.state, c.state) << read.reason;
    EXPECT_NE(read.reason.find(c.reason), std::string::npos) << read.reason;
    if (c.state == State::kOk) {
      EXPECT_TRUE(read.requireSignature);
      EXPECT_EQ(read.keys.size(), 1u);
    }
    ::chmod(top.c_str(), 0755);
  }
}

// One folder holds two good keys and a set of files that must each be skipped for their own
// reason, plus a .txt file that is neither taken nor listed as skipped.
TEST(TrustedKeysFolder, TakesOnlyEd25519PublicKeysOnlyItsOwnerCanChange) {
  testutil::TempDir dir;
  const std::string keys = dir.file("keys");
  std::filesystem::create_directory(keys);
  ::chmod(keys.c_str(), 0755);
  const testutil::PemKeyPair a = testutil::makeKeyPair();
  const testutil::PemKeyPair b = testutil::makeKeyPair();
  writeText(keys + "/a.pem", a.publicPem);
  writeText(keys + "/b.pem", b.publicPem);
  // elsewhere.pem holds b's key, so link.pem could only duplicate b; it must be skipped for being
  // a link.
  writeText(dir.file("elsewhere.pem"), b.publicPem);
  std::filesystem::create_symlink(dir.file("elsewhere.pem"), keys + "/link.pem");
  // Opening a FIFO for reading blocks until a writer appears, so the reader has to find it is not
  // a regular file without waiting on it.
  ASSERT_EQ(::mkfifo((keys + "/fifo.pem").c_str(), 0644), 0);  // must not make the reading wait
  writeText(keys + "/open.pem", a.publicPem);
  ::chmod((keys + "/open.pem").c_str(), 0666);
  writeText(keys + "/garbage.pem", "-----BEGIN PUBLIC KEY-----\nnot base64\n");
  writeText(keys + "/ed448.pem", testutil::makeKeyPair("ED448").publicPem);
  // A private key in PEM form is refused as not a PEM public key, not taken as the public key it
  // contains.
  writeText(keys + "/private.pem", a.privatePem);
  writeText(keys + "/notes.txt", "not a key, not looked at");
  if (::geteuid() == 0) {
    writeText(keys + "/stranger.pem", a.publicPem);
    EXPECT_EQ(::chown((keys + "/stranger.pem").c_str(), 65534, 65534), 0);
  }

  // This folder has no require-signature file, so requireSignature must be false.
  const trust::TrustedKeys read = trust::readTrustedKeys(keys);
  ASSERT_EQ(read.state, State::kOk);
  EXPECT_FALSE(read.requireSignature);
  // Only a.pem and b.pem are taken, in that order; the two keys differ because each pair is
  // freshly made.
  ASSERT_EQ(read.keys.size(), 2u);
  EXPECT_EQ(read.keys[0].file, "a.pem");
  EXPECT_EQ(read.keys[1].file, "b.pem");
  EXPECT_NE(read.keys[0].key, read.keys[1].key);

  // Finds the skipped entry that starts with "file: " (rfind at position 0 tests for a prefix) and
  // returns the text after it. For "open.pem" it drops 8 + 2 = 10 characters; if no entry matches
  // it returns "(not skipped)".
  auto skippedBecause = [&](const std::string& file) {
    for (const std::string& s : read.skipped)
      if (s.rfind(file + ": ", 0) == 0) return s.substr(file.size() + 2);
    return std::string("(not skipped)");
  };
  EXPECT_EQ(skippedBecause("link.pem"), "a symbolic link");
  EXPECT_EQ(skippedBecause("fifo.pem"), "not a regular file");
  EXPECT_EQ(skippedBecause("open.pem"), "can be written by others than its owner");
  EXPECT_NE(skippedBecause("garbage.pem").find("not a PEM public key"), std::string::npos);
  EXPECT_EQ(skippedBecause("ed448.pem"), "not an Ed25519 key");
  EXPECT_NE(skippedBecause("private.pem").find("not a PEM public key"), std::string::npos);
  EXPECT_EQ(skippedBecause("notes.txt"), "(not skipped)");
  if (::geteuid() == 0) {
    EXPECT_EQ(skippedBecause("stranger.pem"), "belongs to user 65534, not to root");
  }
}

TEST(TrustedKeysFolder, TheVariableNamesTheFolderElseTheBuiltInOne) {
  // The value is copied into before because setenv may invalidate the pointer getenv returned; the
  // variable is put back at the end so later tests see it as it was.
  const char* saved = std::getenv(trust::kTrustedKeysVariable);
  const std::string before = saved ? saved : "";
  ::unsetenv(trust::kTrustedKeysVariable);
  EXPECT_EQ(trust::trustedKeysFolder(), "/etc/tarnwick/trusted-keys");
  ::setenv(trust::kTrustedKeysVariable, "/tmp/test-keys", 1);
  EXPECT_EQ(trust::trustedKeysFolder(), "/tmp/test-keys");
  if (saved) {
    ::setenv(trust::kTrustedKeysVariable, before.c_str(), 1);
  } else {
    ::unsetenv(trust::kTrustedKeysVariable);
  }
}

}  // namespace
