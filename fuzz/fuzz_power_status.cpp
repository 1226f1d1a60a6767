// Feeds arbitrary attribute files to the power-supply reader (/sys/class/power_supply): two
// supplies whose names and attribute values come from the input.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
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
  constexpr size_t kCount = std::size(kAttributes);
  // The files of the previous input stay between runs; those this input does not write are
  // removed, so that the reader sees exactly this input's files (cheaper than a fresh tree).
  static std::bitset<2 * kCount> present;
  FuzzedDataProvider in(data, size);
  size_t k = 0;
  for (const char* supply : {"power/AC", "power/BAT0"}) {
    bool any = false;
    for (const char* attribute : kAttributes) {
      const std::string name = std::string(supply) + "/" + attribute;
      if (!in.ConsumeBool()) {
        if (present[k]) ::unlink((fuzz::scratchFolder() + "/" + name).c_str());
        present[k++] = false;
        continue;
      }
      std::string value = in.ConsumeRandomLengthString(32);
      fuzz::writeInput(name, reinterpret_cast<const uint8_t*>(value.data()), value.size());
      present[k++] = true;
      any = true;
    }
    // A supply without files is no supply, as on a fresh tree.
    std::error_code ec;
    if (!any) std::filesystem::remove(fuzz::scratchFolder() + "/" + supply, ec);
  }
  (void)sys::readPowerStatus(fuzz::scratchFolder() + "/power");
  return 0;
}
