// Bounds-checked reads of binary data. Every read of a layout goes through these, so that no
// input, however crafted, makes a read leave its buffer: an out-of-range read yields nullopt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace base {

// A non-owning view over bytes. Every reader checks its range with contains and returns nullopt
// rather than reading past the end. The viewed bytes must outlive the view.
class ByteView {
 public:
  ByteView() = default;
  ByteView(const uint8_t* data, size_t size) : data_(data, size) {}
  explicit ByteView(std::span<const uint8_t> data) : data_(data) {}

  size_t size() const { return data_.size(); }
  const uint8_t* data() const { return data_.data(); }
  bool contains(size_t offset, size_t length) const {
    // Compares length with size minus offset instead of adding the two, so a huge length cannot
    // wrap; offset is checked first so the subtraction cannot underflow. Example: size 8, offset
    // 6, length 4 gives 4 > 2, out of range.
    return offset <= data_.size() && length <= data_.size() - offset;
  }

  std::optional<uint8_t> u8(size_t off) const {
    if (!contains(off, 1)) return std::nullopt;
    return data_[off];
  }
  std::optional<uint16_t> be16(size_t off) const {
    if (!contains(off, 2)) return std::nullopt;
    // The first byte is the high byte: bytes 0x12 0x34 give 0x1234, while le16 gives 0x3412 from
    // the same bytes.
    return static_cast<uint16_t>(data_[off] << 8 | data_[off + 1]);
  }
  std::optional<uint16_t> le16(size_t off) const {
    if (!contains(off, 2)) return std::nullopt;
    return static_cast<uint16_t>(data_[off + 1] << 8 | data_[off]);
  }
  std::optional<uint32_t> be32(size_t off) const {
    if (!contains(off, 4)) return std::nullopt;
    // Each byte is widened to 32 bits before shifting, so a top byte of 0x80 or more is never
    // shifted into an int's sign bit.
    return static_cast<uint32_t>(data_[off]) << 24 | static_cast<uint32_t>(data_[off + 1]) << 16 |
           static_cast<uint32_t>(data_[off + 2]) << 8 | data_[off + 3];
  }
  std::optional<uint32_t> le32(size_t off) const {
    if (!contains(off, 4)) return std::nullopt;
    return static_cast<uint32_t>(data_[off + 3]) << 24 |
           static_cast<uint32_t>(data_[off + 2]) << 16 |
           static_cast<uint32_t>(data_[off + 1]) << 8 | data_[off];
  }
  // A sub-range, or nullopt when it does not lie inside.
  std::optional<std::span<const uint8_t>> slice(size_t off, size_t length) const {
    if (!contains(off, length)) return std::nullopt;
    // The returned span points into the same buffer and is valid only as long as that data.
    return data_.subspan(off, length);
  }

 private:
  std::span<const uint8_t> data_;
};

// Loads from a place the caller has checked to hold the bytes.
inline uint16_t loadBe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
inline uint16_t loadLe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[1] << 8 | p[0]);
}
inline uint32_t loadBe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}
inline uint32_t loadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[1]) << 8 | p[0];
}

inline void putBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
inline void putLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void putLe32(uint8_t* p, uint32_t v) {
  // Writes the lowest byte first, the layout that le32 and loadLe32 read back.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace base
