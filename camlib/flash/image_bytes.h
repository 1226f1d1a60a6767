// A firmware image as the layout rules read it: `length` bytes of image at the start of an
// allocation that may be larger. Every read is bounds-checked; a read outside the allocation
// (or at a negative offset) sees 0xFF, as erased flash beyond the image would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "base/bytes.h"

namespace camlib {

class ImageBytes {
 public:
  ImageBytes(const uint8_t* data, size_t allocated, uint32_t length)
      : view_(data, data ? allocated : 0), length_(length) {}
  ImageBytes(std::span<const uint8_t> allocation, uint32_t length)
      : view_(allocation), length_(length) {}

  uint32_t length() const { return length_; }
  const base::ByteView& view() const { return view_; }

  uint8_t u8(int64_t off) const {
    if (off < 0) return 0xFF;
    return view_.u8(static_cast<size_t>(off)).value_or(0xFF);
  }
  uint16_t be16(int64_t off) const { return static_cast<uint16_t>(u8(off) << 8 | u8(off + 1)); }
  uint16_t le16(int64_t off) const { return static_cast<uint16_t>(u8(off + 1) << 8 | u8(off)); }
  uint32_t be32(int64_t off) const {
    return static_cast<uint32_t>(be16(off)) << 16 | be16(off + 2);
  }
  // Three bytes, most significant first, as a 20-bit address.
  uint32_t be20(int64_t off) const {
    return (static_cast<uint32_t>(u8(off)) << 16 | static_cast<uint32_t>(u8(off + 1)) << 8 |
            u8(off + 2)) &
           0xFFFFF;
  }

  bool matches(int64_t off, std::initializer_list<uint8_t> bytes) const {
    for (uint8_t b : bytes) {
      if (u8(off++) != b) return false;
    }
    return true;
  }
  bool matches(int64_t off, std::string_view text) const {
    for (char c : text) {
      if (u8(off++) != static_cast<uint8_t>(c)) return false;
    }
    return true;
  }

 private:
  base::ByteView view_;
  uint32_t length_;
};

}  // namespace camlib
