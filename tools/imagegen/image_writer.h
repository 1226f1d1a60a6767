// Bounds-checked writes into an image under construction. A write that would leave the image is
// not done and marks the writer as overflowed, so a layout bug shows as a refused build instead
// of a memory fault.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace imagegen {

class ImageWriter {
 public:
  explicit ImageWriter(std::vector<uint8_t>& image) : image_(image) {}

  bool overflowed() const { return overflowed_; }
  size_t size() const { return image_.size(); }
  // A byte already in the image (0xFF beyond it, as erased flash).
  uint8_t at(size_t offset) const { return offset < image_.size() ? image_[offset] : 0xFF; }

  void u8(size_t at, uint8_t v) { bytes(at, std::span<const uint8_t>(&v, 1)); }
  void le16(size_t at, uint16_t v) {
    std::array<uint8_t, 2> b = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    bytes(at, b);
  }
  void be16(size_t at, uint16_t v) {
    std::array<uint8_t, 2> b = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    bytes(at, b);
  }
  void le32(size_t at, uint32_t v) {
    le16(at, static_cast<uint16_t>(v));
    le16(at + 2, static_cast<uint16_t>(v >> 16));
  }
  void be32(size_t at, uint32_t v) {
    std::array<uint8_t, 4> b = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                                static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    bytes(at, b);
  }
  void bytes(size_t at, std::span<const uint8_t> data) {
    if (at > image_.size() || data.size() > image_.size() - at) {
      overflowed_ = true;
      return;
    }
    std::copy(data.begin(), data.end(), image_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  template <size_t N>
  void bytes(size_t at, const std::array<uint8_t, N>& data) {
    bytes(at, std::span<const uint8_t>(data));
  }
  void fill(size_t at, size_t length, uint8_t value) {
    if (at > image_.size() || length > image_.size() - at) {
      overflowed_ = true;
      return;
    }
    std::fill_n(image_.begin() + static_cast<std::ptrdiff_t>(at), length, value);
  }
  // Writes `v` only where the image reaches (guards against marks in the code fill).
  void u8IfInside(size_t at, uint8_t v) {
    if (at < image_.size()) image_[at] = v;
  }

 private:
  std::vector<uint8_t>& image_;
  bool overflowed_ = false;
};

}  // namespace imagegen
