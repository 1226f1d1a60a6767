/*
 * Tests the firmware image parsers. GetImageChipCode classifies an image as a chip code from its
 * marker bytes and its length. GetInformationBin takes VID, PID, BCD and a sub value from each
 * layout, and further checks cover the string block readers, the code offset, custom sector and
 * prefix address readers, and images wrapped in an 80-byte envelope that may be encrypted. Fixture
 * builds images on an erased 0xFF buffer with chained helpers. chipCases gives one fixture per
 * classification rule and is reused by the bounds test, which parses cut-down copies from buffers
 * of exactly their length.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "camlib/crypto/aes_cipher.h"
#include "camlib/crypto/sha256.h"
#include "camlib/flash/firmware_info.h"
#include "camlib/flash/image_layout.h"

using namespace camlib;

namespace {

// A hand-made image: erased (0xFF) bytes with a few marks put in.
struct Fixture {
  std::vector<uint8_t> bytes;

  explicit Fixture(size_t length) : bytes(length, 0xFF) {
    // Bytes 6 to 10 all 0xFF would mark the image as chip code 106.
    if (length > 6) bytes[6] = 0x00;
  }
  Fixture& put(size_t off, std::initializer_list<uint8_t> values) {
    // at() throws on an offset past the fixture, so a mistyped offset fails loudly instead of
    // writing out of bounds.
    for (uint8_t v : values) bytes.at(off++) = v;
    return *this;
  }
  Fixture& text(size_t off, std::string_view s) {
    for (char c : s) bytes.at(off++) = static_cast<uint8_t>(c);
    return *this;
  }
  // Big-endian, as the layout fields read by these tests are stored.
  Fixture& be16(size_t off, uint16_t v) { return put(off, {uint8_t(v >> 8), uint8_t(v)}); }
  // A device descriptor 12 01 00 02 EF 02 01 40 with its identity.
  Fixture& descriptor(size_t off, uint16_t vid, uint16_t pid, uint16_t bcd) {
    put(off, {0x12, 0x01, 0x00, 0x02, 0xEF, 0x02, 0x01, 0x40});
    // VID, PID and BCD follow the 8-byte head in little-endian order, as in a USB device
    // descriptor.
    return put(off + 8, {uint8_t(vid), uint8_t(vid >> 8), uint8_t(pid), uint8_t(pid >> 8),
                         uint8_t(bcd), uint8_t(bcd >> 8)});
  }
  // A string at F: L at F + 1, UTF-16LE text from F + 2.
  Fixture& usbString(size_t f, std::string_view s, int length = -1) {
    // The byte at F is 0, and the length byte defaults to 2 + 2 × characters, so "Cam" gives 8. An
    // explicit length lets a test store an inconsistent value.
    put(f, {0x00, uint8_t(length < 0 ? 2 + 2 * s.size() : length)});
    for (size_t i = 0; i < s.size(); ++i) put(f + 2 + 2 * i, {uint8_t(s[i]), 0x00});
    return *this;
  }
  Fixture& checksum(size_t last) {
    uint8_t x = 0;
    for (size_t i = 0; i <= last; ++i) x ^= bytes[i];
    // Makes byte 63 equal to the XOR of bytes 0 to last, further XORed with 0x78. The prefix
    // fixtures pass last = 57 for 'A' and 61 for '>', so the two prefixes are checked over
    // different spans.
    bytes[63] = x ^ 0x78;
    return *this;
  }
  uint32_t size() const { return static_cast<uint32_t>(bytes.size()); }
  uint8_t chip() const { return GetImageChipCode(bytes.data(), size()); }
};

struct ChipCase {
  const char* what;
  std::function<Fixture()> make;
  uint8_t chip;
};

// Built once and returned by reference, so ImageChipCode.Rules and the bounds test share the same
// fixtures. 117 is the code every unrecognised image gets, as the "nothing" case shows. Several
// cases differ from a neighbour by one byte or one length, so each row pins one boundary of a
// rule.
const std::vector<ChipCase>& chipCases() {
  static const std::vector<ChipCase> cases = {
      {"95 27 mark, flag 1", [] { return Fixture(0x1000).put(0x100, {0x95, 0x27}).be16(0x120, 0xFFFE).be16(0x122, 1); }, 115},
      {"95 27 mark, flag 2", [] { return Fixture(0x1000).put(0x100, {0x95, 0x27}).be16(0x120, 0xFFFD).be16(0x122, 2); }, 113},
      {"95 27 mark, flag in the second copy", [] { return Fixture(0x4001).put(0x100, {0x95, 0x27}).be16(0x3120, 0xFFFE).be16(0x3122, 1); }, 115},
      {"95 27 mark, second copy of a short image", [] { return Fixture(0x4000).put(0x100, {0x95, 0x27}).be16(0x3120, 0xFFFE).be16(0x3122, 1); }, 113},
      {"95 28 boot header '>'", [] { return Fixture(0x1000).put(0, {0x95, 0x28}).text(0x0A, ">"); }, 116},
      {"95 28 boot header 'A'", [] { return Fixture(0x1000).put(0, {0x95, 0x28}).text(0x0A, "A").put(0x100, {0, 0}); }, 115},
      {"95 28 boot header, other", [] { return Fixture(0x1000).put(0, {0x95, 0x28}).text(0x0A, "B"); }, 117},
      {"'A' prefix with checksum", [] { return Fixture(0x2000).put(0, {0x00, 0x00, 'A', 0xFF}).put(0x1000, {0x95, 0x28}).checksum(57); }, 115},
      {"'A' prefix, bad checksum", [] { return Fixture(0x2000).put(0, {0x00, 0x00, 'A', 0xFF}).put(0x1000, {0x95, 0x28}).put(63, {0}); }, 117},
      {"'>' prefix with checksum", [] { return Fixture(0x2000).put(0, {0x00, 0x00, '>', 0xFF}).put(0x1000, {0x95, 0x28}).checksum(61); }, 116},
      {"8A 0E", [] { return Fixture(0x100).put(0, {0x8A, 0x7F}); }, 114},
      {"89 1B, 'IT', 0x4800 bytes", [] { return Fixture(0x4800).put(0, {0x89, 0x1B}).text(0x3E, "IT"); }, 109},
      {"89 1B, 'IT', one byte longer", [] { return Fixture(0x4801).put(0, {0x89, 0x1B}).text(0x3E, "IT"); }, 110},
      {"89 1A", [] { return Fixture(0x4800).put(0, {0x89, 0x1A}); }, 111},
      {"89 19", [] { return Fixture(0x100).put(0, {0x89, 0x19}); }, 108},
      {"CY at 0x100", [] { return Fixture(0x200).text(0x100, "CY"); }, 107},
      {"CY at 0x7100 behind zeros", [] { return Fixture(0x7200).put(0x100, {0, 0}).text(0x7100, "CY"); }, 107},
      {"CY at 0x7100 without zeros", [] { return Fixture(0x7200).put(0x100, {0, 1}).text(0x7100, "CY"); }, 117},
      {"DZ at 0x100", [] { return Fixture(0x200).text(0x100, "DZ"); }, 107},
      {"2630", [] { return Fixture(0x100).text(0x0B, "2630"); }, 106},
      {"erased bytes 6 to 10", [] { auto f = Fixture(0x100); f.bytes[6] = 0xFF; return f; }, 106},
      {"89 1C", [] { return Fixture(0x100).put(0, {0x89, 0x1C}); }, 112},
      {"89 17", [] { return Fixture(0x100).put(0, {0x89, 0x17}); }, 103},
      {"89 16 with 0x12 at 0x6781", [] { return Fixture(0x6800).put(0, {0x89, 0x16}).put(0x6781, {0x12}); }, 101},
      {"89 16", [] { return Fixture(0x100).put(0, {0x89, 0x16}); }, 104},
      {"89 26", [] { return Fixture(0x100).put(0, {0x89, 0x26}); }, 105},
      {"0x12 at 0x8000", [] { return Fixture(0x8001).put(0x8000, {0x12}); }, 99},
      {"0x12 at 0x8000 of a 0x8000-byte image", [] { return Fixture(0x8000); }, 117},
      {"0x12 at 0xB701", [] { return Fixture(0xB702).put(0xB701, {0x12}); }, 100},
      {"descriptor mark at 0x6780", [] { return Fixture(0x6800).put(0x6780, {0x00, 0x12, 0x12, 0x01, 0x00, 0x02, 0xEF}); }, 101},
      {"placeholder descriptor below 0x2000", [] { return Fixture(0x2000).descriptor(0x123, 0x2E7B, 0x0C42, 0xBEEF); }, 102},
      {"real descriptor below 0x2000", [] { return Fixture(0x2000).descriptor(0x123, 0x1234, 0x5678, 0x0100); }, 117},
      {"descriptor from 0x2000", [] { return Fixture(0x5010).descriptor(0x4FFF, 0x1234, 0x5678, 0x0100); }, 102},
      {"descriptor at 0x5000", [] { return Fixture(0x5010).descriptor(0x5000, 0x1234, 0x5678, 0x0100); }, 117},
      {"descriptor behind a stray 0x12", [] { return Fixture(0x5010).put(0x3000, {0x12, 0x12}).descriptor(0x3001, 0x1234, 0x5678, 0x0100); }, 102},
      {"descriptor from 0x2000 with byte 2 = 01", [] { return Fixture(0x5010).descriptor(0x3000, 0x1234, 0x5678, 0x0100).put(0x3002, {0x01}); }, 117},
      {"descriptor cut off by the image end", [] { return Fixture(0x3006).put(0x3000, {0x12, 0x01, 0x00, 0x02, 0xEF, 0x02}); }, 117},
      {"nothing", [] { return Fixture(0x100); }, 117},
  };
  return cases;
}

}  // namespace

TEST(ImageChipCode, Rules) {
  // Each fixture is built fresh from its maker, so one case cannot disturb another.
  for (const ChipCase& c : chipCases()) EXPECT_EQ(c.make().chip(), c.chip) << c.what;
}

// Chip 102 images are searched past descriptors carrying the placeholder identity 2E7B/0C42/BEEF,
// and the first real one is reported. That layout has no sub value, so sub stays 0.
TEST(ImageInformation, Chip102SkipsPlaceholderDescriptors) {
  Fixture img(0x10000);
  img.descriptor(0x100, 0x2E7B, 0x0C42, 0xBEEF).descriptor(0x3000, 0x1234, 0x5678, 0x0321);
  ASSERT_EQ(img.chip(), 102);
  FirmwareInfo info;
  ASSERT_EQ(GetInformationBin(&info, img.bytes.data(), img.size()), S_OK);
  EXPECT_EQ(info.vid, 0x1234);
  EXPECT_EQ(info.pid, 0x5678);
  EXPECT_EQ(info.bcd, 0x0321);
  EXPECT_EQ(info.sub, 0);

  // Only placeholders: the last one is reported, even one that straddles 0x10000.
  Fixture all(0x10000);
  // The second placeholder at 0x3000 differs only in its BCD, which shows which placeholder is
  // reported.
  all.descriptor(0x100, 0x2E7B, 0x0C42, 0xBEEF).descriptor(0x3000, 0x2E7B, 0x0C42, 0xC000);
  ASSERT_EQ(GetInformationBin(&info, all.bytes.data(), all.size()), S_OK);
  EXPECT_EQ(info.bcd, 0xC000);
}

// Layout: H is the big-endian word at 4 (0x200), sub is the word at H - 2 (0x1FE), and T is the
// word at H + 0x16 (0x400). The newer copy at T + 0x16 replaces the first copy only when its BCD
// is higher, its PID is the same and its 4-byte head matches the first copy's.
TEST(ImageInformation, Chip103TakesTheNewerDescriptorCopyOnlyWhenItMatches) {
  struct Case {
    const char* what;
    uint16_t pid2;
    uint16_t bcd2;
    bool headDiffers;
    uint16_t bcd;
  };
  const Case cases[] = {
      {"newer copy", 0x5678, 0x0200, false, 0x0200},
      {"older copy", 0x5678, 0x0050, false, 0x0100},
      {"other PID", 0x5679, 0x0200, false, 0x0100},
      {"other head", 0x5678, 0x0200, true, 0x0100},
  };
  for (const Case& c : cases) {
    Fixture img(0x1000);
    img.put(0, {0x89, 0x17}).be16(4, 0x200).be16(0x1FE, 0x4321).be16(0x200 + 0x16, 0x400);
    img.descriptor(0x402, 0x1234, 0x5678, 0x0100).descriptor(0x416, 0x1234, c.pid2, c.bcd2);
    // 0x417 is the second byte of the second descriptor, inside the head T+0x14..T+0x17, so
    // changing 01 to 02 makes the heads differ.
    if (c.headDiffers) img.put(0x417, {0x02});
    // The descriptors lie at T + 2 and T + 0x16: T..T+3 and T+0x14..T+0x17 hold the same head.
    img.put(0x400, {0xAA, 0xBB}).put(0x414, {0xAA, 0xBB});
    FirmwareInfo info;
    ASSERT_EQ(GetInformationBin(&info, img.bytes.data(), img.size()), S_OK) << c.what;
    EXPECT_EQ(info.vid, 0x1234) << c.what;
    EXPECT_EQ(info.bcd, c.bcd) << c.what;
    EXPECT_EQ(info.sub, 0x4321) << c.what;
  }
}

TEST(ImageInformation, Chip109And110DifferByLength) {
  for (uint32_t length : {0x4800u, 0x4801u}) {
    Fixture img(length);
    img.put(0, {0x89, 0x1B}).text(0x3E, "IT");
    // These fields serve the 109 form: VID at 0x4C and PID at 0x40 in little-endian, and BCD at
    // 0x42, where 00 01 gives 0x0100.
    img.put(0x4C, {0x34, 0x12}).put(0x40, {0x78, 0x56}).put(0x42, {0x00, 0x01});
    // The 110 layout: H = 0x100, T at H + 0x16 = 0x800, first copy selected by byte (BE16 H) + 1.
    img.be16(4, 0x100).be16(0x100, 0x300).put(0x301, {0x01}).be16(0x116, 0x800).be16(0xFE, 7);
    img.descriptor(0x802, 0xAAAA, 0xBBBB, 0x0200);
    FirmwareInfo info;
    ASSERT_EQ(GetInformationBin(&info, img.bytes.data(), img.size()), S_OK);
    // The same bytes give different identities only because of the one-byte length difference that
    // turns chip 109 into 110.
    if (length == 0x4800) {
      EXPECT_EQ(img.chip(), 109);
      EXPECT_EQ((std::array{info.vid, info.pid, info.bcd, info.sub}),
                (std::array<uint16_t, 4>{0x1234, 0x5678, 0x0100, 0}));
    } else {
      EXPECT_EQ(img.chip(), 110);
      EXPECT_EQ((std::array{info.vid, info.pid, info.bcd, info.sub}),
                (std::array<uint16_t, 4>{0xAAAA, 0xBBBB, 0x0200, 7}));
    }
  }
}

// When a parse finds no identity or fails, the record keeps its earlier values. Only the status
// shows the difference.
TEST(ImageInformation, ImagesWithoutIdentityLeaveTheRecordUntouched) {
  struct Case {
    const char* what;
    Fixture img;
    LibStatus status;
  };
  const Case cases[] = {
      {"113 type 2", Fixture(0x1000).put(0, {0x95, 0x28}).put(0x100, {0x95, 0x27}), S_OK},
      {"115 type 3", Fixture(0x1000).put(0, {0x95, 0x28}).text(0x0A, "A"), S_OK},
      {"unrecognised", Fixture(0x200), E_NOINTERFACE},
      {"shorter than the envelope mark search", Fixture(0x100), E_UNEXPECTED},
  };
  // Each record is seeded with marker values so that any write by the parse would show.
  for (const Case& c : cases) {
    FirmwareInfo info;
    info.vid = 0xAAAA;
    std::strcpy(info.product, "kept");
    EXPECT_EQ(GetInformationBin(&info, c.img.bytes.data(), c.img.size()), c.status) << c.what;
    EXPECT_EQ(info.vid, 0xAAAA) << c.what;
    EXPECT_STREQ(info.product, "kept") << c.what;
  }
}

TEST(ImageStrings, Chip102StringBlock) {
  Fixture img(0x10000);
  // "Z<" at 0xFF00 marks the string block. VID and PID are little-endian at 0xFFCA, and BCD is at
  // 0xFFD4, where 05 01 gives 0x0105. String slots lie 0x42 bytes apart from 0xFF02, which is room
  // for 32 UTF-16 characters each.
  img.descriptor(0x100, 0x2E7B, 0x0C42, 0xBEEF).text(0xFF00, "Z<");
  img.put(0xFFCA, {0x34, 0x12, 0x78, 0x56}).put(0xFFD4, {0x05, 0x01});
  // The length byte becomes 2 + 104 = 106, which is longer than a slot holds, so the parse cuts
  // the text.
  img.usbString(0xFF02, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");  // 52 characters
  img.usbString(0xFF44, "Cam");
  img.usbString(0xFF86, "", 1);
  FirmwareInfo info;
  ASSERT_EQ(GetInformationBin(&info, img.bytes.data(), img.size()), S_OK);
  EXPECT_EQ((std::array{info.vid, info.pid, info.bcd}), (std::array<uint16_t, 3>{0x1234, 0x5678, 0x0105}));
  EXPECT_STREQ(info.manufacturer, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef");  // cut at 32 characters
  EXPECT_STREQ(info.product, "Cam");
  EXPECT_STREQ(info.serial, "");

  char text[40];
  // The record takes the serial as empty, but the direct string call rejects the length byte of 1.
  EXPECT_EQ(GetFWSerialNumberString(img.bytes.data(), img.size(), text, sizeof(text)),
            E_OUTOFMEMORY);  // a length byte of 1
  // A small buffer is never written past its size.
  char small[12];
  std::memset(small, '#', sizeof(small));
  // A size of 8 gives 7 characters and the terminator. small[8] keeps its '#', which shows nothing
  // was written beyond that.
  EXPECT_EQ(GetFWManufacturerString(img.bytes.data(), img.size(), small, 8), S_OK);
  EXPECT_STREQ(small, "ABCDEFG");
  EXPECT_EQ(small[8], '#');
  // Only string kinds 1 to 3 exist; 0 and 4 are rejected.
  EXPECT_EQ(GetStringFromBin(img.bytes.data(), img.size(), 4, text, sizeof(text)), E_NOINTERFACE);
  EXPECT_EQ(GetStringFromBin(img.bytes.data(), img.size(), 0, text, sizeof(text)), E_NOINTERFACE);
  EXPECT_EQ(GetFWProductString(nullptr, 10, text, sizeof(text)), E_INVALIDARG);
}

TEST(ImageLayout, NoImageMakesAReadLeaveItsAllocation) {
  // Every fixture, cut to lengths around the fixed offsets and hung with pointers to the end of
  // the address space, is parsed from a buffer of exactly its length (the sanitizer build
  // reports any read beyond).
  for (const ChipCase& c : chipCases()) {
    Fixture full = c.make();
    // 0xFFFF at 4 makes the layouts that read a header pointer there aim at the end of the image.
    full.put(4, {0xFF, 0xFF});  // header pointer at the end
    for (uint32_t length : {0u, 1u, 7u, 63u, 0x101u, 0x1001u, full.size()}) {
      if (length > full.size()) continue;
      std::vector<uint8_t> exact(full.bytes.begin(), full.bytes.begin() + length);
      // An empty vector may have a null data pointer, so a literal supplies a valid address paired
      // with length 0.
      const uint8_t* data = exact.empty() ? reinterpret_cast<const uint8_t*>("") : exact.data();
      // Any answer will do: what is checked is that no read goes past the image.
      FirmwareInfo info;
      (void)GetInformationBin(&info, data, length);
      char text[64];
      for (uint32_t kind = 1; kind <= 3; ++kind)
        (void)GetStringFromBin(data, length, kind, text, sizeof(text));
      uint32_t value = 0;
      (void)GetFWCodeOffset(data, length, &value);
      (void)GetFWCustomSector(data, length, &value);
      (void)GetFWPrefixAttrAddr(data, length, &value);
    }
  }
  SUCCEED();
}

TEST(ImageLayout, BootHeaderCodeOffsetAndCustomSector) {
  // A 115 image in its second form (boot header at 0x1000, 44-byte entries, entry 1 selected),
  // its custom sector found behind the code offset.
  Fixture img(0x20000);
  // Bytes 0x1006 and 0x1007 select boot header entry 1.
  img.put(0, {0x00, 0x00, 'A', 0xFF}).put(0x1000, {0x95, 0x28}).put(0x1006, {0x01, 0x01});
  img.checksum(57);
  ASSERT_EQ(img.chip(), 115);
  uint8_t type = 0;
  ASSERT_EQ(GetFWType(img.bytes.data(), &type, img.size(), 117), S_OK);
  EXPECT_EQ(type, 16);
  // Entries are 44 bytes after an 8-byte header, and the code offset sits 8 bytes into an entry.
  // The reported offset adds the header base: 0x2000 + 0x1000 = 0x3000.
  img.put(0x1000 + 8 + 44 + 8, {0x00, 0x00, 0x20, 0x00});  // entry 1 code offset 0x2000
  uint32_t code = 0;
  ASSERT_EQ(GetFWCodeOffset(img.bytes.data(), img.size(), &code), S_OK);
  EXPECT_EQ(code, 0x3000u);
  // Custom sector pointer at C + 308: 0x5000 + C + 0x1000 = 0x9000.
  img.put(0x3000 + 308, {0x00, 0x00, 0x50, 0x00}).text(0x9000, "QUIL");
  uint32_t sector = 0;
  ASSERT_EQ(GetFWCustomSector(img.bytes.data(), img.size(), &sector), S_OK);
  EXPECT_EQ(sector, 0x9000u);
  uint32_t prefix = 0;
  // With the bytes at 0x124 still erased there is no prefix address. Once set, their big-endian
  // value 0x00012345 is reported.
  EXPECT_EQ(GetFWPrefixAttrAddr(img.bytes.data(), img.size(), &prefix), E_NOTIMPL);
  img.put(0x124, {0x00, 0x01, 0x23, 0x45});
  EXPECT_EQ(GetFWPrefixAttrAddr(img.bytes.data(), img.size(), &prefix), S_OK);
  EXPECT_EQ(prefix, 0x12345u);
}

namespace {

// An enveloped image: the 80-byte header ("encrypt", region start 80, SHA-256 of the rest)
// followed by the image; encrypted as a whole when asked.
std::vector<uint8_t> envelope(const std::vector<uint8_t>& image, bool encrypt) {
  // The header holds "encrypt" at 0, the region start 80 at byte 11, and the SHA-256 of the image
  // at bytes 16 to 47. Since 80 is a multiple of 16, a block-aligned image stays block-aligned for
  // PackageEncrypt.
  std::vector<uint8_t> plain(80, 0);
  std::memcpy(plain.data(), "encrypt", 7);
  plain[11] = 80;
  plain.insert(plain.end(), image.begin(), image.end());
  Sha256Digest(plain.data() + 80, static_cast<uint32_t>(image.size()), plain.data() + 16);
  if (!encrypt) return plain;
  std::vector<uint8_t> out(plain.size());
  EXPECT_TRUE(PackageEncrypt(plain.data(), plain.size(), out.data()));
  return out;
}

}  // namespace

TEST(ImageInformation, EnvelopedImagesAreParsed80BytesIn) {
  // A 109 image is told from a 110 one by its length, so the parse must see the image's own
  // length, 80 bytes less than the enveloped one.
  Fixture img(0x4800);
  img.put(0, {0x89, 0x1B}).text(0x3E, "IT").put(0x4C, {0x34, 0x12}).put(0x40, {0x78, 0x56});
  for (bool encrypt : {false, true}) {
    std::vector<uint8_t> sealed = envelope(img.bytes, encrypt);
    FirmwareInfo info;
    ASSERT_EQ(GetInformationBin(&info, sealed.data(), static_cast<uint32_t>(sealed.size())), S_OK)
        << encrypt;
    EXPECT_EQ(info.vid, 0x1234) << encrypt;
    EXPECT_EQ(info.pid, 0x5678) << encrypt;
  }
  // A 102 image with its string block, encrypted: the strings come from the decrypted image.
  Fixture strings(0x10000);
  strings.descriptor(0x100, 0x2E7B, 0x0C42, 0xBEEF).text(0xFF00, "Z<").usbString(0xFF44, "Cam");
  std::vector<uint8_t> sealed = envelope(strings.bytes, true);
  char text[16];
  EXPECT_EQ(GetFWProductString(sealed.data(), static_cast<uint32_t>(sealed.size()), text, sizeof(text)),
            S_OK);
  EXPECT_STREQ(text, "Cam");
  // A damaged envelope fails the parse and leaves the record alone.
  sealed[sealed.size() - 1] ^= 1;
  FirmwareInfo info;
  info.vid = 0xAAAA;
  EXPECT_EQ(GetInformationBin(&info, sealed.data(), static_cast<uint32_t>(sealed.size())),
            E_UNEXPECTED);
  EXPECT_EQ(info.vid, 0xAAAA);
  EXPECT_EQ(GetFWProductString(sealed.data(), static_cast<uint32_t>(sealed.size()), text, sizeof(text)),
            E_UNEXPECTED);
}
