/*
 * Small helpers for extension-unit flash access. They check for a missing context, copy image
 * bytes with 0xFF padding, write 32-bit addresses and single bytes, and query control lengths.
 * Each transport call goes through logged(), so a failing status is logged and still returned to
 * the caller.
 */
#include "camlib/flash/flash_access.h"

#include <cstring>

#include "camlib/common/debug_message.h"

namespace camlib {

namespace flash_xu {

bool haveContext(const ExtContext* ext) {
  if (ext) return true;
  LIB_LOG(kLogErr, "pExt is NULL\r\n");
  return false;
}

void copyPadded(const uint8_t* image, uint64_t imageLength, uint64_t offset, uint8_t* dst,
                uint32_t length) {
  // Copies only what the image has past offset and fills the rest with 0xFF. Example: imageLength
  // 100, offset 96, length 8 copies 4 bytes and pads 4. An offset at or past the end copies
  // nothing and pads all 8.
  uint64_t available = offset < imageLength ? imageLength - offset : 0;
  uint32_t n = static_cast<uint32_t>(available < length ? available : length);
  if (n > 0) std::memcpy(dst, image + offset, n);
  if (n < length) std::memset(dst + n, 0xFF, length - n);
}

LibStatus logged(LibStatus status) {
  if (status != S_OK) LIB_LOG_HRESULT(status);
  return status;
}

LibStatus setAddress(ExtContext* ext, uint32_t control, uint32_t address) {
  // The address is sent little-endian. Example: 0x00801234 goes out as 34 12 80 00.
  uint8_t bytes[4] = {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
                      static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 24)};
  return logged(ext->XuSet(control, sizeof bytes, bytes));
}

LibStatus setByte(ExtContext* ext, uint32_t control, uint8_t value) {
  return logged(ext->XuSet(control, 1, &value));
}

LibStatus queryLength(ExtContext* ext, uint32_t control, uint32_t* length) {
  return logged(ext->XuGetLength(control, length));
}

// The length is queried twice and only the second answer is kept in *length. If the first query
// fails, its status is returned without a second query.
LibStatus queryLengthTwice(ExtContext* ext, uint32_t control, uint32_t* length) {
  LibStatus s = queryLength(ext, control, length);
  if (s != S_OK) return s;
  return queryLength(ext, control, length);
}

}  // namespace flash_xu

}  // namespace camlib
