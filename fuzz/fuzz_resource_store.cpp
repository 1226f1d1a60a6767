// Feeds an arbitrary file to the executable's resource store (the container appended to the
// program that carries the firmware package) and to the string-table decoder. When the input
// ends in a trailer, the first input byte decides whether the harness first corrects its
// checksum, so that the fuzzer also reaches the index and data behind the checksum check.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "fuzz/fuzz_container.h"
#include "fuzz/fuzz_support.h"
#include "sys/resource_store.h"
#include "sys/resource_store_strings.h"

namespace {

constexpr size_t kTextBytes = 4096;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLibraryLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (4u << 20)) return 0;
  const std::vector<uint8_t> file = fuzz::containerInput(data, size);
  auto path = fuzz::writeInput("store.bin", file.data(), file.size());
  auto store = sys::ResourceStore::open(path);
  if (store.ok()) {
    for (const auto& type : store.types()) {
      (void)type.text();
      for (uint16_t id : store.names(type)) (void)store.find(type, id);
    }
    for (const auto& r : store.resources()) {
      if (r.type == sys::ResourceType::number(sys::kRtString)) {
        if (auto block = sys::decodeStringBlock(r.data)) {
          for (const auto& s : *block) (void)sys::utf16ToUtf8(s);
        }
      }
    }
  }
  // The first bytes as one string block, and as text for the UTF conversions. These decoders
  // work string by string and character by character, so a few KiB reach every path; the whole
  // input (up to 128 KiB of container) would only make each execution slower.
  std::span<const uint8_t> bytes(data, std::min(size, kTextBytes));
  if (auto block = sys::decodeStringBlock(bytes)) {
    for (const auto& s : *block) (void)sys::utf8ToUtf16(sys::utf16ToUtf8(s));
  }
  for (uint16_t i = 0; i < sys::kStringsPerBlock; ++i) (void)sys::locateString(bytes, i);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  (void)sys::utf8ToUtf16(text);
  (void)sys::ResourceType::parse(text);
  return 0;
}
