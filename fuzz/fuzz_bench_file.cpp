// Feeds arbitrary text to the simulator's bench-file parser (the product's simulation mode reads
// it). Relative flash files point into an empty folder, so no file outside the input is read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "devsim/bench_file.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLibraryLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto cameras = devsim::parseBenchFile(text, "bench.ini", fuzz::scratchFolder(), &error);
  if (cameras) {
    for (const auto& c : *cameras) (void)c.section.size();
  }
  return 0;
}
