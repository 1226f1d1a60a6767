// Feeds arbitrary bytes to the logger.dat reader: as the file it decrypts (see
// fuzz::encryptedFileInput) and as the decrypted text whose "key=value" lines it reads.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "camlib/common/log_logger_dat.h"
#include "fuzz/fuzz_support.h"

using namespace camlib;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLibraryLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (auto key : {"Life", "DBG", "INF", "TRACE", ""}) (void)camlog::loggerDatValue(text, key);
  auto file = fuzz::encryptedFileInput(data, size);
  auto path = fuzz::writeInput("logger.dat", file.data(), file.size());
  if (auto plain = camlog::readLoggerDatText(path)) {
    for (auto key : {"Life", "DBG", "INF", "WRN", "ERR", "HAD", "BMK", "TRACE"}) {
      (void)camlog::loggerDatValue(*plain, key);
    }
  }
  return 0;
}
