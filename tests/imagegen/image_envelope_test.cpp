// Enveloped images as the host's decryption sees them.
#include "tools/imagegen/image_envelope.h"

#include <gtest/gtest.h>

#include "camlib/crypto/firmware_envelope.h"
#include "tools/imagegen/image_builder.h"

using namespace camlib;

namespace {

TEST(ImageEnvelope, HostDecryptsAndVerifiesTheImage) {
  for (uint32_t size : {0x4800u, 0x4801u, 0x480Fu}) {  // whole blocks, and a padded last block
    SCOPED_TRACE(size);
    imagegen::ImageRequest r;
    r.chipCode = 112;
    r.size = size;
    auto image = imagegen::buildImage(r).image;
    auto wrapped = imagegen::wrapInEnvelope(image);
    ASSERT_TRUE(wrapped.ok()) << wrapped.error;
    EXPECT_EQ(wrapped.image.size() % 16, 0u);
    EXPECT_EQ(FindEncryptMark(wrapped.image.data(), wrapped.image.size()), -1);  // encrypted

    std::vector<uint8_t> plain;
    ASSERT_EQ(
        FWDecryption(wrapped.image.data(), static_cast<uint32_t>(wrapped.image.size()), &plain),
        S_OK);
    const size_t header = imagegen::kEnvelopeHeaderSize;
    ASSERT_GE(plain.size(), header + image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), plain.begin() + header));
    for (size_t i = header + image.size(); i < wrapped.image.size(); ++i) EXPECT_EQ(plain[i], 0xFF);

    // The digest covers the image: one changed ciphertext block fails the check.
    wrapped.image[wrapped.image.size() / 2] ^= 0x01;
    EXPECT_EQ(
        FWDecryption(wrapped.image.data(), static_cast<uint32_t>(wrapped.image.size()), &plain),
        E_UNEXPECTED);
  }
}

}  // namespace
