// Built images against the simulated boot code: each generation boots its own images with the
// identity they were built with, and nothing else.
#include <gtest/gtest.h>

#include <random>

#include "devsim/firmware_identity.h"
#include "tools/imagegen/image_builder.h"

namespace {

using devsim::bootableFirmware;
using imagegen::buildImage;
using imagegen::ImageRequest;

constexpr size_t kFlashSize = 0x40000;

struct Form {
  int chip;
  std::string form;
};

std::string formName(const Form& f) {
  return std::to_string(f.chip) + "/" + f.form;
}

// Every form that carries a USB identity in the controller's flash (a 108 "module" image is the
// second chip's flash, booted by the module: tests/devsim).
std::vector<Form> bootableForms() {
  std::vector<Form> forms;
  for (int chip = imagegen::kFirstChipCode; chip <= imagegen::kLastChipCode; ++chip) {
    for (std::string_view f : imagegen::formsOf(chip)) {
      if (!(chip == 113 && f == "ext") && !(chip == 108 && f == "module")) {
        forms.push_back({chip, std::string(f)});
      }
    }
  }
  return forms;
}

bool keepsStrings(int chip) {
  return chip != 106 && chip != 109 && chip != 114;
}

ImageRequest requestFor(const Form& f) {
  ImageRequest r;
  r.chipCode = f.chip;
  r.form = f.form;
  r.vid = 0x1D2C;
  r.pid = static_cast<uint16_t>(0x4000 + f.chip);
  r.bcdDevice = 0x0321;
  if (keepsStrings(f.chip)) {
    r.manufacturer = "Tarnwick Optics";
    r.product = "Camera " + std::to_string(f.chip);
    r.serial = "SN-00000000000000000000000000042";  // 32 characters, the most a string holds
  }
  return r;
}

std::vector<uint8_t> flashWith(const std::vector<uint8_t>& image) {
  std::vector<uint8_t> flash(kFlashSize, 0xFF);
  std::copy(image.begin(), image.end(), flash.begin());
  return flash;
}

std::vector<uint8_t> built(const ImageRequest& r) {
  auto result = buildImage(r);
  EXPECT_TRUE(result.ok()) << result.error;
  return result.image;
}

// The block that a download writes last: the first one, or for a 110 image with a device prefix
// the one that carries the code header at the slot's code offset.
size_t lastWrittenBlock(const Form& f) {
  return f.chip == 110 && (f.form == "prefix" || f.form == "unselected") ? 0x8100 : 0;
}

// Where a host's header invalidation writes its two zero bytes on this generation; none on 115,
// whose invalidation is a no-op.
std::optional<size_t> invalidationOffset(const Form& f) {
  if (f.chip == 115) return std::nullopt;
  if (f.chip == 113) return 0x100;
  if (f.chip == 110) return f.form == "prefix" || f.form == "unselected" ? 0x8100 : 0x100;
  return 0;
}

TEST(BootCheck, EachGenerationBootsItsImagesWithTheRequestedIdentity) {
  for (const Form& f : bootableForms()) {
    SCOPED_TRACE(formName(f));
    ImageRequest r = requestFor(f);
    auto id = bootableFirmware(f.chip, flashWith(built(r)));
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->vid, r.vid);
    EXPECT_EQ(id->pid, r.pid);
    EXPECT_EQ(id->bcdDevice, r.bcdDevice);
    EXPECT_EQ(id->manufacturer, r.manufacturer);
    EXPECT_EQ(id->product, r.product);
    EXPECT_EQ(id->serial, r.serial);
  }
}

TEST(BootCheck, ImagesAtTheirSmallestSizeAndWithoutStringsBoot) {
  for (const Form& f : bootableForms()) {
    SCOPED_TRACE(formName(f));
    ImageRequest r;
    r.chipCode = f.chip;
    r.form = f.form;
    // The smallest size that is accepted, found between nothing and the default size.
    uint32_t lo = 0, hi = static_cast<uint32_t>(built(r).size());
    while (lo + 1 < hi) {
      r.size = (lo + hi) / 2;
      (buildImage(r).ok() ? hi : lo) = *r.size;
    }
    uint32_t size = hi;
    r.size = size;
    auto id = bootableFirmware(f.chip, flashWith(built(r)));
    ASSERT_TRUE(id.has_value()) << "size 0x" << std::hex << size;
    EXPECT_EQ(id->vid, imagegen::kDefaultVid);
    EXPECT_EQ(id->pid, imagegen::kDefaultPid);
    EXPECT_EQ(id->manufacturer, "");
  }
}

TEST(BootCheck, InvalidatedOrErasedHeaderStaysInTheBootRom) {
  for (const Form& f : bootableForms()) {
    SCOPED_TRACE(formName(f));
    auto flash = flashWith(built(requestFor(f)));
    ASSERT_TRUE(bootableFirmware(f.chip, flash));

    if (auto at = invalidationOffset(f)) {
      auto invalidated = flash;
      invalidated[*at] = invalidated[*at + 1] = 0;
      EXPECT_FALSE(bootableFirmware(f.chip, invalidated)) << "invalidated";
    }
    // An interrupted download: everything but the block written last (of the smallest block size,
    // 64 bytes) is in the flash.
    auto interrupted = flash;
    std::fill_n(interrupted.begin() + static_cast<std::ptrdiff_t>(lastWrittenBlock(f)), 64, 0xFF);
    EXPECT_FALSE(bootableFirmware(f.chip, interrupted)) << "first block erased";

    EXPECT_FALSE(bootableFirmware(f.chip, std::vector<uint8_t>(kFlashSize, 0xFF))) << "blank";
  }
}

TEST(BootCheck, ImagesOfAnotherGenerationAreNotBooted) {
  for (const Form& f : bootableForms()) {
    auto flash = flashWith(built(requestFor(f)));
    for (int chip = imagegen::kFirstChipCode; chip <= imagegen::kLastChipCode; ++chip) {
      if (chip == f.chip) continue;
      // A whole extended flash of chip code 110 is laid out as the "CY" family's: a chip code
      // 107 finds its prefix and slot code too.
      if (f.chip == 110 && (f.form == "prefix" || f.form == "unselected") && chip == 107) continue;
      EXPECT_FALSE(bootableFirmware(chip, flash)) << formName(f) << " on chip " << chip;
    }
  }
}

TEST(BootCheck, TheBootCodeFollowsTheSelectedSlotOrEntry) {
  struct Case {
    Form form;
    size_t offset;  // a byte that selects where the code is
    uint8_t value;
  };
  const Case cases[] = {
      {{110, "prefix"}, 0x7041, 2},     // slot 2: nothing at its code offset
      {{107, "prefix"}, 0x7041, 2},     // likewise
      {{115, "boot2"}, 7, 0},           // entry 0 holds no code
      {{115, "checksum2"}, 0x1007, 0},  // likewise, in the checksum form's header
      {{115, "boot"}, 7, 1},            // an entry that does not exist
      {{113, "boot"}, 7, 3},            // likewise
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(formName(c.form));
    auto flash = flashWith(built(requestFor(c.form)));
    ASSERT_TRUE(bootableFirmware(c.form.chip, flash));
    flash[c.offset] = c.value;
    EXPECT_FALSE(bootableFirmware(c.form.chip, flash));
  }
}

TEST(BootCheck, ExtensionOnlyImageHasNoFirmwareToBoot) {
  ImageRequest r;
  r.chipCode = 113;
  r.form = "ext";
  EXPECT_FALSE(bootableFirmware(113, flashWith(built(r))));
}

// Corrupted and truncated flashes: every generation's check runs over them without reading
// outside the flash (the sanitizer build checks the reads).
TEST(BootCheck, GarbageAndTruncatedFlashesAreSafe) {
  std::mt19937 rng(7);
  std::vector<std::vector<uint8_t>> images;
  for (const Form& f : bootableForms()) images.push_back(built(requestFor(f)));

  for (int round = 0; round < 300; ++round) {
    const auto& image = images[rng() % images.size()];
    size_t length = rng() % (image.size() + 1);
    std::vector<uint8_t> flash(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(length));
    for (int flips = rng() % 8; flips > 0 && !flash.empty(); --flips) {
      flash[rng() % flash.size()] = static_cast<uint8_t>(rng());
    }
    for (int chip = 99; chip <= 117; ++chip) (void)bootableFirmware(chip, flash);
  }
  for (size_t length : {0, 1, 2, 7, 64, 0x101, 0x1001}) {
    std::vector<uint8_t> noise(length);
    for (auto& b : noise) b = static_cast<uint8_t>(rng());
    for (int chip = 101; chip <= 115; ++chip) EXPECT_FALSE(bootableFirmware(chip, noise));
  }
}

}  // namespace
