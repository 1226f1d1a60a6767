// A sandbox for the library log: its own module and temporary folders, a virtual clock in UTC,
// the debugger output and the host callback captured, and a fresh logger for every test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/paths.h"
#include "camlib/common/debug_message.h"
#include "camlib/crypto/aes_cipher.h"
#include "tests/support/callback_capture.h"
#include "tests/support/log_capture.h"

namespace logtest {
using namespace ::camlib;

namespace fs = std::filesystem;

// 2026-03-04 05:06:07.089 UTC
inline constexpr int64_t kWallSeconds = 1772600767;
inline constexpr int64_t kWallMs = 89;

// The host callback the tests install: its lines go to the fixture's capture.
inline constexpr LogCallback captureCallback = &testutil::CallbackLines::receive;
inline void otherCallback(const char*) {}

class LogSandbox : public testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    root_ = makeTempDir();
    module_ = root_ / "module";
    temp_ = root_ / "temp";
    fs::create_directories(module_);
    fs::create_directories(temp_);
    const char* oldTmp = std::getenv("TMPDIR");
    oldTmpDir_ = oldTmp ? oldTmp : "";
    setenv("TMPDIR", temp_.c_str(), 1);
    base::setModuleDirectory(module_.string());
    setWallTime(kWallSeconds, kWallMs);
    DeleteDebugMessage();
  }

  void TearDown() override {
    DeleteDebugMessage();
    SetSavedLogCallback(nullptr);
    SetSavedLogLevel(kLogErr);
    base::setClock(nullptr);
    base::setModuleDirectory("");
    if (oldTmpDir_.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", oldTmpDir_.c_str(), 1);
    }
    fs::remove_all(root_);
  }

  static fs::path makeTempDir() {
    std::string tmpl = (fs::temp_directory_path() / "tarnwick_log_XXXXXX").string();
    EXPECT_NE(mkdtemp(tmpl.data()), nullptr);
    return tmpl;
  }

  void setWallTime(int64_t unixSeconds, int64_t ms = 0) {
    clock_ = std::make_unique<base::VirtualClock>((unixSeconds * 1000 + ms) * 1000);
    base::setClock(clock_.get());
  }

  static void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  static std::string readFile(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }

  void writeSettings(const std::string& ini) const { writeFile(module_ / "setting.ini", ini); }

  // logger.dat as the release tool makes it: the text, zero-padded to whole blocks, encrypted.
  void writeLoggerDat(const std::string& text) const {
    std::vector<uint8_t> plain(text.begin(), text.end());
    plain.resize(AesCipher::BlockCount(plain.size()) * AesCipher::kBlockSize, 0);
    std::vector<uint8_t> cipher(plain.size());
    PackageEncrypt(plain.data(), plain.size(), cipher.data());
    writeFile(module_ / "logger.dat", std::string(cipher.begin(), cipher.end()));
  }

  std::vector<std::string> callbackLines() const { return callback_.lines(); }
  std::vector<std::string> debugLines() const { return debug_.lines(); }

  // Files present in a folder, by name.
  static std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The file and debugger line for the fixed time.
  static std::string fileLine(const std::string& tag, const std::string& text) {
    return tag + "[9.2201.14.6][05:06:07.089] " + text;
  }

  fs::path root_;
  fs::path module_;
  fs::path temp_;
  std::string oldTmpDir_;
  std::unique_ptr<base::VirtualClock> clock_;
  testutil::LogCapture debug_;        // the debugger output
  testutil::CallbackLines callback_;  // what captureCallback received
};

}  // namespace logtest
