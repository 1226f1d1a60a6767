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
#include "fuzz/fuzz_container.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLibraryLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (4u << 20)) return 0;
  const std::vector<uint8_t> file = fuzz::containerInput(data, size);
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
