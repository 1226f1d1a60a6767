// Feeds arbitrary attribute files to the power-supply reader (/sys/class/power_supply): two
// supplies whose names and attribute values come from the input.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "sys/power_status.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLibraryLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kAttributes[] = {
      "type",      "online",      "present",          "status",     "scope",
      "capacity",  "energy_now",  "energy_full",      "charge_now", "charge_full",
      "power_now", "current_now", "time_to_empty_now"};
  FuzzedDataProvider in(data, size);
  std::error_code ec;
  std::filesystem::remove_all(fuzz::scratchFolder() + "/power", ec);
  for (const char* supply : {"power/AC", "power/BAT0"}) {
    for (const char* attribute : kAttributes) {
      if (!in.ConsumeBool()) continue;
      std::string value = in.ConsumeRandomLengthString(32);
      fuzz::writeInput(std::string(supply) + "/" + attribute,
                       reinterpret_cast<const uint8_t*>(value.data()), value.size());
    }
  }
  (void)sys::readPowerStatus(fuzz::scratchFolder() + "/power");
  return 0;
}
