#include <gtest/gtest.h>

#include <string>

#include "camlib/flash/firmware_info.h"
#include "camlib/flash/image_layout.h"
#include "tools/imagegen/image_builder.h"
#include "tools/imagegen/image_envelope.h"
#include "tools/imagegen/image_layouts.h"

using namespace camlib;

// Images of every generation and form, plain and enveloped, parse back to the identity they were
// built with.
TEST(BuiltImages, ParseBackToTheirIdentity) {
  int built = 0;
  for (int chip = imagegen::kFirstChipCode; chip <= imagegen::kLastChipCode; ++chip) {
    for (std::string_view form : imagegen::formsOf(chip)) {
      const imagegen::detail::FormSpec* spec = imagegen::detail::findForm(chip, form);
      ASSERT_NE(spec, nullptr);
      SCOPED_TRACE(std::to_string(chip) + " " + std::string(form));
      imagegen::ImageRequest request;
      request.chipCode = chip;
      request.form = std::string(form);
      request.vid = 0x1B3F;
      request.pid = 0x8301;
      request.bcdDevice = 0x0415;
      if (spec->subVersion) request.subVersion = 0x0A0B;
      if (spec->strings) {
        request.manufacturer = "Makers Ltd";
        request.product = "Desk Cam";
        request.serial = "SN0001";
      }
      imagegen::BuildResult image = imagegen::buildImage(request);
      ASSERT_TRUE(image.ok()) << image.error;
      imagegen::BuildResult sealed = imagegen::wrapInEnvelope(image.image);
      ASSERT_TRUE(sealed.ok()) << sealed.error;
      // A 108 module image is the second chip's flash, which the host recognises by its
      // bootloader's placeholder descriptor, as a chip code 102 image. A whole extended flash of
      // chip code 110 carries the "CY" family's loader header: hosts read it as a chip code 107
      // image of type "V".
      const bool extendedFlash = chip == 110 && (form == "prefix" || form == "unselected");
      const int recognised = spec->bootloader ? 102 : extendedFlash ? 107 : chip;
      EXPECT_EQ(GetImageChipCode(image.image.data(), static_cast<uint32_t>(image.image.size())),
                recognised);
      for (const auto* bytes : {&image.image, &sealed.image}) {
        SCOPED_TRACE(bytes == &sealed.image ? "enveloped" : "plain");
        FirmwareInfo info;
        ASSERT_EQ(GetInformationBin(&info, bytes->data(), static_cast<uint32_t>(bytes->size())),
                  S_OK);
        if (spec->usbIdentity) {
          EXPECT_EQ(info.vid, 0x1B3F);
          EXPECT_EQ(info.pid, 0x8301);
          EXPECT_EQ(info.bcd, 0x0415);
        }
        // The parse reads no sub-version from 109 images and no strings from 112 images (the
        // string index lookup has no rule for them), though the builder writes both.
        // A whole extended flash with no slot selected is of type "T", whose parse takes the
        // descriptor only (the custom sector it would read lies at code offset 0).
        const bool typeT = chip == 110 && form == "unselected";
        if (spec->subVersion && chip != 109 && !typeT) {
          EXPECT_EQ(info.sub, 0x0A0B);
        }
        if (spec->strings && chip != 112 && !typeT) {
          EXPECT_STREQ(info.manufacturer, "Makers Ltd");
          EXPECT_STREQ(info.product, "Desk Cam");
          EXPECT_STREQ(info.serial, "SN0001");
        }
      }
      ++built;
    }
  }
  EXPECT_GT(built, 0);
}
