// Signed chip code 113 images: the code length and signature that the secure chips check, the
// extension version of the boot header, and the requests that cannot carry them.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/bytes.h"
#include "devsim/firmware_layout.h"
#include "devsim/secure_signature.h"
#include "tools/imagegen/image_builder.h"

namespace {

namespace K = devsim::layout::code;

// Only the chip code and form are set, so each test below sets just the fields it checks and
// leaves every other request field at its default.
imagegen::ImageRequest request113(std::string form) {
  imagegen::ImageRequest r;
  r.chipCode = 113;
  r.form = std::move(form);
  return r;
}

TEST(ImageSigning, SignedCodesCarryTheirLengthAndTheSignatureOfTheirDigest) {
  struct Case {
    const char* form;
    std::optional<std::string> key;
    size_t code;
    bool signedImage;
  };
  // Each case pairs a form and an optional key with the offset where the signed code starts, and
  // says whether the built image must carry a length and signature at all; "normal" is signed only
  // when a key is given.
  const Case cases[] = {
      {"secure", std::nullopt, 0, true},  // signed with the default key
      {"boot", "factory-key", K::kTypeThreeCode, true},
      {"normal", "factory-key", 0, true},
      {"normal", std::nullopt, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.form) + (c.key ? " " + *c.key : ""));
    auto r = request113(c.form);
    r.signKey = c.key;
    auto built = imagegen::buildImage(r);
    ASSERT_TRUE(built.ok()) << built.error;
    const auto& image = built.image;
    // The length is read big-endian at the code's length field; value_or(0) turns a read past the
    // image end into 0, which is what an unsigned image must show.
    uint32_t length = base::ByteView(image).be32(c.code + K::kCodeLength).value_or(0);
    if (!c.signedImage) {
      EXPECT_EQ(length, 0u);
      continue;
    }
    // The signed length runs from the code start up to the signature, so code plus signature fill
    // the image to its very end.
    ASSERT_EQ(length, image.size() - c.code - K::kSignatureBytes);
    auto digest = devsim::sha256(std::span<const uint8_t>(image).subspan(c.code, length));
    // With no key in the request the image is expected to be signed with the default key, as the
    // "secure" case shows.
    auto expected =
        devsim::codeSignature(c.key.value_or(std::string(devsim::kDefaultSignKey)), digest);
    // The signature is compared against the last 32 bytes of the image.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), image.end() - 32));
  }
}

TEST(ImageSigning, AcceptedEntryHoldsTheDigestOfItsCode) {
  auto r = request113("boot");
  // With acceptedEntry set, the builder is expected to write the code's SHA-256 into the hash
  // field of the first boot entry.
  r.acceptedEntry = true;
  auto image = imagegen::buildImage(r).image;
  const uint32_t length =
      base::ByteView(image).be32(K::kTypeThreeCode + K::kCodeLength).value_or(0);
  auto digest = devsim::sha256(std::span<const uint8_t>(image).subspan(K::kTypeThreeCode, length));
  const size_t hash = devsim::layout::boot::kEntries + devsim::layout::boot::kEntryHash;
  EXPECT_TRUE(std::equal(digest.begin(), digest.end(), image.begin() + hash));
  // Without it the field stays erased, as the host leaves it for the chip.
  auto plain = imagegen::buildImage(request113("boot")).image;
  // The 32 hash bytes are checked for 0xFF, so an unset field differs from any written digest only
  // by content.
  EXPECT_TRUE(std::all_of(plain.begin() + hash, plain.begin() + hash + 32,
                          [](uint8_t b) { return b == 0xFF; }));
}

// A privacy table behind the code: the code and its signature end where the table starts, the
// locator at 0x3134 names the table, and the table starts with its version. Code version and
// update enable go into the boot header's entries and the code fields.
TEST(ImageSigning, PrivacyTableCodeVersionAndUpdateEnable) {
  namespace B = devsim::layout::boot;
  auto r = request113("boot");
  // The table at 0x9000 with its default 4 KiB makes the image 0x9000 + 0x1000 = 0xA000 bytes, and
  // the code's signature must end at 0x9000.
  r.privacyTable = 0x9000;
  r.privacyVersion = 0x01020304;
  r.codeVersion = 5;
  r.updateEnable = 0;
  r.subVersion = 9;
  auto built = imagegen::buildImage(r);
  ASSERT_TRUE(built.ok()) << built.error;
  const auto& image = built.image;
  base::ByteView v(image);
  EXPECT_EQ(image.size(), 0xA000u);  // the table's 4 KiB by default
  // The expected locator is 0x800000 plus the table offset 0x9000.
  EXPECT_EQ(v.be32(K::kPrivacyLocator), 0x809000u);
  // Version 0x01020304 is stored little-endian, so byte 0x9000 holds 0x04 and byte 0x9003 holds
  // 0x01.
  EXPECT_EQ(v.u8(0x9000), 0x04);  // little-endian version
  EXPECT_EQ(v.u8(0x9003), 0x01);
  const uint32_t length = v.be32(K::kTypeThreeCode + K::kCodeLength).value_or(0);
  ASSERT_EQ(length, 0x9000 - K::kTypeThreeCode - K::kSignatureBytes);
  auto digest =
      devsim::sha256(std::span<const uint8_t>(image).subspan(K::kTypeThreeCode, length));
  auto expected = devsim::codeSignature(devsim::kDefaultSignKey, digest);
  // The signature sits in the 32 bytes just below the table, ending at 0x8FFF.
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), image.begin() + 0x9000 - 32));
  // codeVersion 5 wins over subVersion 9 in the code's version field.
  EXPECT_EQ(v.be32(K::kTypeThreeCode + K::kVersion), 5u);
  // Both of the first two boot entries must carry the code version and the update-enable value of
  // 0.
  for (size_t k = 0; k < 2; ++k) {
    const size_t e = B::kEntries + B::kEntrySize * k;
    EXPECT_EQ(v.be32(e + B::kEntryVersion), 5u);
    EXPECT_EQ(v.be32(e + B::kEntryEnable), 0u);
  }
  // Without a code version the sub-version is the code's version.
  auto plain = request113("boot");
  plain.subVersion = 9;
  EXPECT_EQ(base::ByteView(imagegen::buildImage(plain).image).be32(K::kTypeThreeCode + K::kVersion),
            9u);
}

TEST(ImageSigning, ExtensionVersionAndRefusals) {
  auto ext = request113("ext");
  ext.extVersion = 7;
  auto built = imagegen::buildImage(ext);
  ASSERT_TRUE(built.ok()) << built.error;
  // The extension form writes extVersion big-endian at the boot header's value field, while a
  // plain boot image reads 1 at byte offset 2.
  EXPECT_EQ(base::ByteView(built.image).be32(devsim::layout::boot::kValue), 7u);
  EXPECT_EQ(base::ByteView(imagegen::buildImage(request113("boot")).image).be32(2), 1u);

  struct Bad {
    imagegen::ImageRequest request;
    const char* message;
  };
  // Both helpers take the request by value, so each case gets its own changed copy and the base
  // requests stay untouched.
  auto withKey = [](imagegen::ImageRequest r, std::string key) {
    r.signKey = std::move(key);
    return r;
  };
  imagegen::ImageRequest other;
  other.chipCode = 112;
  auto normalWithExt = request113("normal");
  normalWithExt.extVersion = 2;
  auto acceptedExt = request113("ext");
  acceptedExt.acceptedEntry = true;
  auto with = [](imagegen::ImageRequest r, auto change) {
    change(r);
    return r;
  };
  // Each request must be refused with an error containing the given phrase; the image is not
  // checked.
  const Bad cases[] = {
      {withKey(request113("ext"), "k"), "carry no code to sign"},
      {withKey(request113("secure"), ""), "signing key is empty"},
      {withKey(other, "k"), "chip 113 only"},
      {normalWithExt, "no boot header"},
      {acceptedExt, "no code entry to mark accepted"},
      {with(request113("ext"), [](auto& r) { r.codeVersion = 1; }), "carry no code"},
      {with(request113("normal"), [](auto& r) { r.updateEnable = 0; }), "no boot header"},
      {with(request113("secure"), [](auto& r) { r.privacyTable = 0x8000; }),
       "keep no privacy table"},
      {with(request113("boot"), [](auto& r) { r.privacyTable = 0x8010; }), "a multiple of 0x100"},
      {with(request113("boot"), [](auto& r) { r.privacyTable = 0x100000; }), "below 0x100000"},
      {with(request113("boot"), [](auto& r) { r.privacyTable = 0x4000; }), "needs the code"},
      {with(request113("boot"),
            [](auto& r) {
              // A table at the image's end (0x8000 in a 0x8000-byte image) is refused with the
              // same message as one at 0x4000.
              r.privacyTable = 0x8000;
              r.size = 0x8000;
            }),
       "needs the code"},
      {with(other, [](auto& r) { r.protectedVersion = 1; }), "protected-code mark"},
  };
  for (const Bad& b : cases) {
    auto result = imagegen::buildImage(b.request);
    // Matching a substring keeps the test independent of the rest of the wording.
    EXPECT_NE(result.error.find(b.message), std::string::npos) << result.error;
  }
}

}  // namespace
