// Compiled against the facade's header alone (camlib/camera.h and what it includes, which
// scripts/check_layers keeps to public headers): the library's API is usable without any of its
// internal headers, and everything it names lives in namespace camlib. The calls need no camera.
#include <gtest/gtest.h>

#include <vector>

#include "camlib/camera.h"

namespace {

TEST(PublicApi, TheFacadeAloneDrivesTheLibrary) {
  camlib::camera::SetLogLevel(camlib::kLogErr);
  camlib::camera cam;
  ASSERT_NE(cam.hand, nullptr);  // the device context exists, opaque to the caller

  // Image parsing works without a camera.
  std::vector<uint8_t> image(4096, 0xFF);
  camlib::FirmwareInfo info;
  EXPECT_EQ(cam.Get_information_BIN(nullptr, image.data(), static_cast<uint32_t>(image.size())),
            camlib::E_INVALIDARG);
  (void)cam.Get_information_BIN(&info, image.data(), static_cast<uint32_t>(image.size()));
  char text[64] = {};
  EXPECT_EQ(cam.GetFWProductString(nullptr, 0, text, sizeof text), camlib::E_INVALIDARG);

  // Without an opened camera the device operations answer instead of touching a device.
  uint8_t code = 0;
  EXPECT_EQ(cam.Get_ASICType(&code), camlib::E_POINTER);
  EXPECT_EQ(cam.VeltrixCam_UnInit(), camlib::S_OK);
  EXPECT_EQ(cam.hand, nullptr);
  EXPECT_EQ(cam.Get_FlashType(&code), camlib::E_POINTER);
}

}  // namespace
