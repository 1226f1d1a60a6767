// Feeds an arbitrary executable file to the firmware package reader: entry enumeration, the load
// and digest check of each entry, the editor's entry report, the target list and the embedded
// settings. As in the resource-store target, the first input byte decides whether the harness
// corrects the container checksum first.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "package/package.h"
#include "app/settings.h"
#include "fuzz/fuzz_support.h"
#include "sys/resource_store.h"
#include "sys/resource_store_layout.h"

namespace {

void fixChecksum(std::vector<uint8_t>& file) {
  namespace c = sys::container;
  if (file.size() < c::kTrailerSize) return;
  size_t trailer = file.size() - c::kTrailerSize;
  const uint8_t* t = file.data() + trailer + c::kTrailerContainerSizeOff;
  uint32_t containerSize = t[0] | (t[1] << 8) | (t[2] << 16) | (uint32_t(t[3]) << 24);
  if (containerSize > trailer) return;
  uint32_t crc = sys::crc32({file.data() + trailer - containerSize, containerSize});
  for (int i = 0; i < 4; ++i) file[trailer + c::kTrailerChecksumOff + i] = uint8_t(crc >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLibraryLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (4u << 20)) return 0;
  std::vector<uint8_t> file(data + 1, data + size);
  if (data[0] & 1) fixChecksum(file);
  auto path = fuzz::writeInput("package.exe", file.data(), file.size());

  app::FirmwarePackage package(path, [](std::string_view) {});
  int entries = package.EnumeratePackage();
  for (unsigned k = 0; k < unsigned(std::clamp(entries, 0, 3)) + 1; ++k) {
    app::RunFirmware run;
    (void)package.LoadPackageEntry(k, run);
    (void)package.entryName(k);
    (void)app::DescribePackageEntry(package, k, false);
  }
  package.LoadTargetDeviceList();
  (void)package.targetWords();
  std::string settings = app::writeEmbeddedSettingsFile(package);
  if (!settings.empty()) {
    (void)app::readSettingValues(settings);
    ::unlink(settings.c_str());
  }
  return 0;
}
