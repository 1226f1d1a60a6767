// The builders on their own: requests the layouts cannot satisfy, the code fill, and the places
// the host's image parser reads, read here with the parser's own offsets (not the builders'
// layout table), so that a slip in that table shows.
#include "tools/imagegen/image_builder.h"

#include <gtest/gtest.h>

namespace {

using imagegen::buildImage;
using imagegen::ImageRequest;

ImageRequest request(int chip, std::string form = {}) {
  ImageRequest r;
  r.chipCode = chip;
  r.form = std::move(form);
  return r;
}

TEST(ImageBuilder, RefusesWhatTheLayoutCannotHold) {
  struct Case {
    const char* what;
    ImageRequest r;
    const char* message;
  };
  auto with = [](ImageRequest r, auto change) {
    change(r);
    return r;
  };
  const Case cases[] = {
      {"109 too long", with(request(109), [](auto& r) { r.size = 0x4801; }),
       "must be exactly 0x4800 bytes, not 0x4801"},
      {"109 too short", with(request(109), [](auto& r) { r.size = 0x1000; }),
       "must be exactly 0x4800 bytes"},
      {"113 boot header before its code",
       with(request(113, "boot"), [](auto& r) { r.size = 0x3000; }),
       "size 0x3000 is too small for chip code 113 form \"boot\": its fixed offsets need at least "
       "0x4220 bytes"},
      {"101 descriptor place", with(request(101), [](auto& r) { r.size = 0x6000; }),
       "too small for chip code 101"},
      {"102 string table",
       with(request(102),
            [](auto& r) {
              r.size = 0x8000;
              r.product = "P";
            }),
       "string table needs at least 0xFFD6 bytes"},
      {"113 extension image", with(request(113, "ext"), [](auto& r) { r.size = 0x4000; }),
       "must not exceed 0x3000 bytes"},
      {"strings where none are kept", with(request(106), [](auto& r) { r.serial = "1"; }),
       "chip code 106 form \"plain\" images keep no USB strings"},
      {"sub-version where none is kept", with(request(101), [](auto& r) { r.subVersion = 1; }),
       "keep no sub-version"},
      {"string too long", with(request(103), [](auto& r) { r.product = std::string(33, 'x'); }),
       "product string has 33 characters; firmware strings hold at most 32"},
      {"non-ASCII string", with(request(103), [](auto& r) { r.manufacturer = "caf\xc3\xa9"; }),
       "manufacturer string must be printable ASCII"},
      {"larger than any flash", with(request(103), [](auto& r) { r.size = 0x1000001; }),
       "exceeds the largest flash part"},
      {"unknown chip code", request(116), "no firmware images for chip code 116"},
      {"unknown form", request(107, "boot"),
       "chip code 107 has no form \"boot\" (forms: cy, dz, prefix)"},
  };
  for (const Case& c : cases) {
    auto result = buildImage(c.r);
    EXPECT_FALSE(result.ok()) << c.what;
    EXPECT_TRUE(result.image.empty()) << c.what;
    EXPECT_NE(result.error.find(c.message), std::string::npos) << c.what << ": " << result.error;
  }
}

TEST(ImageBuilder, CodeFillIsDeterministicAndDependsOnTheSeed) {
  ImageRequest r = request(112);
  auto a = buildImage(r).image, b = buildImage(r).image;
  EXPECT_EQ(a, b);
  r.seed = 2;
  auto c = buildImage(r).image;
  ASSERT_EQ(a.size(), c.size());
  size_t differing = 0;
  for (size_t i = 0x400; i < a.size(); ++i) differing += a[i] != c[i];
  EXPECT_GT(differing, (a.size() - 0x400) * 9 / 10);  // fresh bytes, not a shifted copy
  EXPECT_EQ(std::vector<uint8_t>(a.begin(), a.begin() + 0x400),
            std::vector<uint8_t>(c.begin(), c.begin() + 0x400));  // same header
}

// ---- The places the host's parser reads, with its offsets ------------------------------------

struct Read {
  const std::vector<uint8_t>& b;
  uint16_t be16(size_t o) const { return uint16_t(b.at(o) << 8 | b.at(o + 1)); }
  uint16_t le16(size_t o) const { return uint16_t(b.at(o + 1) << 8 | b.at(o)); }
  uint32_t be32(size_t o) const { return uint32_t(be16(o)) << 16 | be16(o + 2); }
  // Text of a string whose length byte is L and whose text starts at `text`.
  std::string text(size_t text, size_t length) const {
    std::string s;
    for (size_t i = 0; i + 2 < length; i += 2) s.push_back(char(b.at(text + i)));
    return s;
  }
};

struct Parsed {
  uint16_t vid, pid, bcd, sub;
  std::string manufacturer;
};

// The classic header rules: T from the table at H, descriptor at T + 2, sub-version before H,
// string pointers at H + 2 (I + base) - 2 with L at F + 1 and the text from F + 2.
Parsed classic(const Read& r, size_t entry, int base, size_t subBack) {
  size_t h = r.be16(4), t = r.be16(h + entry);
  size_t index = r.b.at(t + 16);
  size_t f = r.be16(h + 2 * (index + base) - 2);
  return {r.le16(t + 0x0A), r.le16(t + 0x0C), r.le16(t + 0x0E), r.be16(h - subBack),
          r.text(f + 2, r.b.at(f + 1))};
}

// The custom sector A: descriptor at A | 0x80, string entries at A | 0x42 (L one byte before,
// a 20-bit address from the next byte on).
Parsed customSector(const Read& r, size_t a, size_t subAt) {
  size_t g = a | 0x42;
  size_t f = (size_t(r.b.at(g + 1)) << 16 | size_t(r.b.at(g + 2)) << 8 | r.b.at(g + 3)) & 0xFFFFF;
  return {r.le16(a | 0x88), r.le16(a | 0x8A), r.le16(a | 0x8C), r.be16(subAt),
          r.text(f + 2, r.b.at(g - 1))};
}

Parsed parse(int chip, const std::string& form, const std::vector<uint8_t>& image) {
  Read r{image};
  switch (chip) {
    case 101: {
      size_t f = 0x77E0 + 80;
      return {r.le16(0x678A), r.le16(0x678C), r.le16(0x678E), 0, r.text(f + 2, image.at(f + 1))};
    }
    case 102:
      return {r.le16(0xFFCA), r.le16(0xFFCC), r.le16(0xFFD4), 0, r.text(0xFF04, image.at(0xFF03))};
    case 104: return classic(r, 0x16, 16, 2);
    case 105: return classic(r, 0x1A, 21, 4);
    case 106: return {r.le16(0x1008), r.le16(0x100A), r.le16(0x100C), 0, ""};
    case 108:
      if (form == "module") {
        // The host reads a module image as chip code 102 without strings: the first descriptor
        // that is not the placeholder (the bootloader's).
        return {r.le16(0x2018), r.le16(0x201A), r.le16(0x201C), 0, ""};
      }
      return classic(r, 0x16, 17, 2);
    case 107: {
      size_t c = form == "prefix" ? r.be32(0x7064) : 0;
      return customSector(r, c | 0x2000, (c | 0x2000) | 0x92);
    }
    case 109: return {r.le16(0x4C), r.le16(0x40), r.le16(0x42), 0, ""};
    case 110: {
      if (form != "prefix" && form != "unselected") return classic(r, 0x16, 17, 2);
      // A whole extended flash reads as the "CY" family's: the slot code's custom sector.
      size_t c = r.be32(0x7064);
      return customSector(r, c | 0x2000, (c | 0x2000) | 0x92);
    }
    case 113: {
      size_t c = form == "boot" ? r.be32(8 + 8) : 0;
      size_t p = (size_t(image.at(c | 0x129)) << 16 | size_t(image.at(c | 0x12A)) << 8 |
                  image.at(c | 0x12B)) &
                 0xFFFFF;
      // With a boot header of the older format (byte 11 not 1) the pointer is relative.
      if (form == "boot" && image.at(11) != 1) p += c;
      return customSector(r, p, p | 0x92);
    }
    case 114: return {r.le16(0x68), r.le16(0x6A), r.le16(0x6C), r.be16(0x50), ""};
    case 115: {
      bool checksum = form.starts_with("checksum");
      size_t b = checksum ? 0x1000 : 0;
      size_t selected = image.at(b + 7);
      size_t c = r.be32(b + 8 + 44 * selected + 8) + b;
      size_t p = (r.be32(c + 308) + c + (checksum ? 4096 : 0)) & 0xFFFFF;
      Parsed out = customSector(r, p, c | 0x92);
      // 115 reads string addresses as 12-bit offsets in the sector.
      size_t g = p | 0x42;
      size_t f = p | image.at(g + 3) | (image.at(g + 2) & 0x0F) << 8;
      out.manufacturer = r.text(f + 2, image.at(g - 1));
      return out;
    }
    default: return classic(r, 0x16, 17, 2);  // 103, 108, 110, 111, 112
  }
}

TEST(ImageBuilder, HostParserPlacesHoldTheRequestedIdentity) {
  for (int chip = imagegen::kFirstChipCode; chip <= imagegen::kLastChipCode; ++chip) {
    for (std::string_view form : imagegen::formsOf(chip)) {
      if (chip == 113 && form == "ext") continue;
      SCOPED_TRACE(std::to_string(chip) + "/" + std::string(form));
      ImageRequest r = request(chip, std::string(form));
      r.vid = 0xA1B2;
      r.pid = 0xC3D4;
      r.bcdDevice = 0x0456;
      bool module = form == "module";
      bool strings = chip != 106 && chip != 109 && chip != 114 && !module;
      bool sub = chip != 101 && chip != 102 && chip != 106 && !module;
      if (strings) r.manufacturer = "Maker";
      if (sub) r.subVersion = 0x1234;
      auto built = buildImage(r);
      ASSERT_TRUE(built.ok()) << built.error;
      Parsed p = parse(chip, r.form, built.image);
      EXPECT_EQ(p.vid, r.vid);
      EXPECT_EQ(p.pid, r.pid);
      EXPECT_EQ(p.bcd, r.bcdDevice);
      if (sub && chip != 109) {
        EXPECT_EQ(p.sub, 0x1234);
      }
      EXPECT_EQ(p.manufacturer, r.manufacturer);
    }
  }
}

// The first bytes and marks by which the host tells the generations apart.
TEST(ImageBuilder, RecognitionMarksStandWhereTheHostLooks) {
  auto image = [](int chip, std::string form = {}) {
    return buildImage(request(chip, form)).image;
  };
  auto i101 = image(101), i104 = image(104), i109 = image(109);
  EXPECT_EQ(i101[0x6781], 0x12);
  EXPECT_NE(i104[0x6781], 0x12);
  EXPECT_EQ(i109.size(), 0x4800u);
  EXPECT_EQ(std::string(i109.begin() + 0x3E, i109.begin() + 0x40), "IT");
  const std::pair<int, std::array<uint8_t, 2>> leads[] = {{103, {0x89, 0x17}}, {105, {0x89, 0x26}},
                                                          {108, {0x89, 0x19}}, {110, {0x89, 0x1B}},
                                                          {111, {0x89, 0x1A}}, {112, {0x89, 0x1C}}};
  for (auto& [chip, lead] : leads) {
    auto i = image(chip);
    EXPECT_EQ(i[0], lead[0]) << chip;
    EXPECT_EQ(i[1], lead[1]) << chip;
  }
  auto i114 = image(114);
  EXPECT_EQ(i114[0], 0x8A);
  EXPECT_EQ(i114[1] & 0x8E, 0x0E);
  auto i106 = image(106);
  EXPECT_EQ(std::string(i106.begin() + 0x0B, i106.begin() + 0x0F), "2630");
  EXPECT_EQ(image(107, "dz")[0x100], 'D');
  EXPECT_EQ(image(107, "cy")[0x100], 'C');
  EXPECT_EQ(image(110, "code")[0x100], 'D');
  EXPECT_NE(image(110, "plain")[0x100], 'D');  // the plain mode refuses "DZ" images
  auto i113 = image(113, "normal");
  EXPECT_EQ(i113[0x100], 0x95);
  EXPECT_EQ(i113[0x101], 0x27);
  EXPECT_EQ(uint16_t(i113[0x122] << 8 | i113[0x123]), 0);  // flag 0: not 115
  auto i115 = image(115, "checksum");
  uint8_t x = 0x78;
  for (int k = 0; k <= 57; ++k) x ^= i115[k];
  EXPECT_EQ(i115[63], x);
  EXPECT_EQ(i115[2], 'A');
  EXPECT_EQ(i115[3], 0xFF);
  auto boot115 = image(115, "boot");
  EXPECT_EQ(boot115[0x0A], 'A');
  EXPECT_EQ(boot115[6], 1);  // one entry: type 0
  EXPECT_EQ(image(115, "boot2")[6], 2);
  auto ext = image(113, "ext");
  EXPECT_EQ(ext[7], 0xFF);  // extension only: type 2
  EXPECT_EQ(ext.size(), 0x3000u);
  // Placeholder form of 102: the placeholder descriptor comes first, below 0x2000.
  auto ph = image(102, "placeholder");
  EXPECT_EQ(ph[0x408], 0x7B);
  EXPECT_EQ(ph[0x409], 0x2E);
  EXPECT_GE(uint16_t(ph[0x40D] << 8 | ph[0x40C]), 0xBEEF);
}

}  // namespace
