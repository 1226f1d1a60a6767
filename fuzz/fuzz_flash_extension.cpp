// Feeds an arbitrary file to the flash extension path: the decryption of an extension file into
// its text file (see fuzz::encryptedFileInput), the INI reader of the decrypted file and of the
// input taken as the text, and the hex-value parser.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "camlib/crypto/extension_file.h"
#include "camlib/flash/flash_extension.h"
#include "fuzz/fuzz_support.h"

using namespace camlib;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLibraryLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (64u << 10)) return 0;
  auto file = fuzz::encryptedFileInput(data, size);
  auto source = fuzz::writeInput("ext.dat", file.data(), file.size());
  auto target = fuzz::scratchFolder() + "/ext.ini";
  FlashTypeInfo info;
  if (DecryptExtensionFile(source, target) == 0) (void)ReadExtensionFlashIni(target, &info);
  FlashTypeInfo plain;
  if (size > 0)
    (void)ReadExtensionFlashIni(fuzz::writeInput("plain.ini", data + 1, size - 1), &plain);
  (void)ParseExtensionHex(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
