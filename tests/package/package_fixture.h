// A small executable copy in a temporary folder, written with the package writer and read with
// the package reader.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/package.h"
#include "package/package_writer.h"
#include "tests/support/temp_dir.h"

namespace testutil {

// Firmware-like bytes: a recognisable pattern of the given length.
inline std::vector<uint8_t> firmwareBytes(size_t length, uint8_t seed) {
  std::vector<uint8_t> out(length);
  for (size_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(i * 7 + seed + (i >> 9));
  // The header of an image the library recognises (an OTP-generation image), so that the loader
  // accepts it.
  if (length >= 2) {
    out[0] = 0x8A;
    out[1] = 0x0E;
  }
  return out;
}

class PackageFixture : public ::testing::Test {
 public:
  void SetUp() override {
    exe_ = dir_.file("tool");
    writeFile(exe_, bytesOf("EXECUTABLE IMAGE"));
  }

  editor::PackageWriter writer() {
    return editor::PackageWriter(exe_, [this](std::string_view t) { writerSaid_ += t; });
  }
  // Stores a firmware file as entry k and returns its bytes.
  std::vector<uint8_t> storeEntry(unsigned k, const std::string& name, size_t length,
                                  uint8_t seed) {
    const auto bytes = firmwareBytes(length, seed);
    const std::string file = dir_.file(name + ".bin");
    writeFile(file, bytes);
    const auto outcome = writer().StoreEntry(k, file, name);
    EXPECT_TRUE(outcome.ok) << outcome.failMessage << writerSaid_;
    return bytes;
  }
  void storeRaw(const sys::ResourceType& type, uint16_t id, const std::vector<uint8_t>& data,
                bool encrypt) {
    ASSERT_TRUE(writer().WriteResourceBytes(data.data(), data.size(), type, id, encrypt));
  }
  void removeResource(const sys::ResourceType& type, uint16_t id) {
    auto u = sys::ResourceUpdate::begin(exe_, false);
    ASSERT_TRUE(u.update(type, id, sys::kLanguageNeutral, {}));
    ASSERT_EQ(u.end(false), sys::StoreStatus::kOk);
  }
  app::FirmwarePackage package() {
    app::FirmwarePackage p(exe_, [this](std::string_view t) { readerSaid_ += t; });
    p.EnumeratePackage();
    return p;
  }

  TempDir dir_;
  std::string exe_;
  std::string writerSaid_;
  std::string readerSaid_;
};

}  // namespace testutil
