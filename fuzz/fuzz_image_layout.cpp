// Feeds arbitrary bytes to the firmware image parse and the USB string getters. The image is
// copied into a buffer of exactly its length, so that any read beyond it is caught.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/debug_output.h"
#include "camlib/flash/firmware_info.h"
#include "camlib/flash/image_layout.h"

using namespace camlib;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  base::setDebugOutputSink([](std::string_view) {});  // keep the library log quiet
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Small inputs reach the fixed offsets only through their 0xFF padding; large ones through the
  // data itself. Inputs are limited to 1 MB, the largest image a part of this family holds.
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> image(data, data + size);
  static const uint8_t kEmpty = 0;
  const uint8_t* p = image.empty() ? &kEmpty : image.data();
  const auto n = static_cast<uint32_t>(size);

  // Only what the parsers do with the bytes matters here, not their answers.
  FirmwareInfo info;
  (void)GetInformationBin(&info, p, n);
  char text[64];
  (void)GetFWManufacturerString(p, n, text, sizeof(text));
  (void)GetFWProductString(p, n, text, 5);
  (void)GetFWSerialNumberString(p, n, text, 1);
  uint32_t value = 0;
  (void)GetFWCodeOffset(p, n, &value);
  (void)GetFWCustomSector(p, n, &value);
  (void)GetFWPrefixAttrAddr(p, n, &value);
  return 0;
}
