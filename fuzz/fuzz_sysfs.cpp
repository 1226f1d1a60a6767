// Feeds arbitrary attribute files to the sysfs readers: a USB device folder whose name, numbers,
// class, strings and descriptors come from the input, read on its own and through the scan of a
// whole tree, plus the attribute readers on the raw input.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "camlib/host/linux/sysfs_attribute.h"
#include "camlib/host/linux/sysfs_usb.h"
#include "fuzz/fuzz_support.h"

using namespace camlib;

namespace {

void put(const std::string& dir, const char* name, const std::string& text) {
  fuzz::writeInput(dir + "/" + name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLibraryLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::string name = in.ConsumeRandomLengthString(24);
  (void)host::parseUsbDeviceName(name);
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    name = "1-1";
  }
  const std::string root = "tree";
  const std::string dir = root + "/bus/usb/devices/" + name;
  // The tree holds one device folder, whose six files every input writes again; the folder of the
  // previous input goes when this one names another (cheaper than a fresh tree).
  static std::string previous;
  if (!previous.empty() && previous != dir) {
    std::error_code ec;
    std::filesystem::remove_all(fuzz::scratchFolder() + "/" + previous, ec);
  }
  previous = dir;
  put(dir, "busnum", in.ConsumeRandomLengthString(12));
  put(dir, "bDeviceClass", in.ConsumeRandomLengthString(12));
  put(dir, "manufacturer", in.ConsumeRandomLengthString(64));
  put(dir, "product", in.ConsumeRandomLengthString(64));
  put(dir, "serial", in.ConsumeRandomLengthString(64));
  put(dir, "descriptors", in.ConsumeRemainingBytesAsString());

  const std::string full = fuzz::scratchFolder() + "/" + dir;
  (void)host::readUsbDevice(full);
  (void)host::scanUsbDevices(fuzz::scratchFolder() + "/" + root);
  (void)host::readDecimalAttribute(full + "/busnum", 255);
  (void)host::readHexAttribute(full + "/bDeviceClass", 0xFFFF);
  (void)host::readAttribute(full + "/product");
  (void)host::readBinaryAttribute(full + "/descriptors", 16);
  return 0;
}
