/*
 * Finds where an ELF file's own content ends. It reads the identification bytes, picks the 32- or
 * 64-bit field offsets and the byte order, then takes the furthest end among the file header, the
 * program header table, each segment's file bytes, the section header table and each section's
 * file bytes. Any table or range that would reach past the file size makes the result nullopt.
 */
#include "sys/resource_store_elf.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <vector>

namespace sys {
namespace {

// ELF identification and header fields (offsets for the 32- and 64-bit forms).
constexpr size_t kIdentClass = 4;
constexpr size_t kIdentData = 5;
constexpr uint8_t kClass32 = 1;
constexpr uint8_t kClass64 = 2;
constexpr uint8_t kDataLsb = 1;
constexpr uint8_t kDataMsb = 2;
constexpr uint32_t kSectionNoBits = 8;

struct Fields {
  size_t phoff, shoff, phentsize, phnum, shentsize, shnum, headerSize;
  // Within a program header: offset and file size; within a section header: type, offset, size.
  size_t phOffset, phFilesz, shType, shOffset, shSize;
  size_t word;  // 4 or 8
};
// Fields in declaration order: header offsets, header size, then offsets inside one program header
// and one section header, then word size.
constexpr Fields kElf32{0x1C, 0x20, 0x2A, 0x2C, 0x2E, 0x30, 52, 4, 16, 4, 16, 20, 4};
constexpr Fields kElf64{0x20, 0x28, 0x36, 0x38, 0x3A, 0x3C, 64, 8, 32, 4, 24, 32, 8};

class Reader {
 public:
  Reader(const std::vector<uint8_t>& bytes, bool msb) : bytes_(bytes), msb_(msb) {}
  std::optional<uint64_t> get(size_t off, size_t width) const {
    if (off > bytes_.size() || width > bytes_.size() - off) return std::nullopt;
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) {
      // Big-endian reads bytes forward and little-endian reads them backward, e.g. bytes 34 12 at
      // width 2 give 0x1234 when little-endian.
      const size_t at = msb_ ? off + i : off + width - 1 - i;
      v = v << 8 | bytes_[at];
    }
    return v;
  }

 private:
  const std::vector<uint8_t>& bytes_;
  bool msb_;
};

bool readAt(int fd, uint64_t off, size_t n, std::vector<uint8_t>& out) {
  out.assign(n, 0);
  size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pread(fd, out.data() + done, n - done, static_cast<off_t>(off + done));
    // Zero means end of file before n bytes, negative a read error; either way the read fails
    // rather than leaving zeros.
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

// Reads a table of `num` records of `entsize` bytes at `off`, bounded by the file size.
std::optional<std::vector<uint8_t>> readTable(int fd, uint64_t fileSize, uint64_t off,
                                              uint64_t entsize, uint64_t num) {
  // entsize and num come from 16-bit header fields, so the product cannot overflow 64 bits.
  const uint64_t total = entsize * num;
  if (off > fileSize || total > fileSize - off) return std::nullopt;
  std::vector<uint8_t> table;
  if (!readAt(fd, off, static_cast<size_t>(total), table)) return std::nullopt;
  return table;
}

}  // namespace

std::optional<uint64_t> elfContentEnd(int fd, uint64_t fileSize) {
  std::vector<uint8_t> head;
  // 52 bytes is the 32-bit header size; up to 64 are read so a 64-bit header fits, and a short
  // 64-bit file is refused at the size check below.
  if (fileSize < 52 || !readAt(fd, 0, static_cast<size_t>(std::min<uint64_t>(fileSize, 64)), head))
    return std::nullopt;
  if (head[0] != 0x7F || head[1] != 'E' || head[2] != 'L' || head[3] != 'F') return std::nullopt;
  const uint8_t cls = head[kIdentClass];
  const uint8_t data = head[kIdentData];
  if ((cls != kClass32 && cls != kClass64) || (data != kDataLsb && data != kDataMsb))
    return std::nullopt;
  const Fields& f = cls == kClass64 ? kElf64 : kElf32;
  if (head.size() < f.headerSize) return std::nullopt;
  const Reader h(head, data == kDataMsb);

  uint64_t end = f.headerSize;
  // The dereferences cannot fail because head holds at least headerSize bytes, which covers every
  // header field read here.
  const uint64_t phoff = *h.get(f.phoff, f.word);
  const uint64_t shoff = *h.get(f.shoff, f.word);
  const uint64_t phentsize = *h.get(f.phentsize, 2), phnum = *h.get(f.phnum, 2);
  const uint64_t shentsize = *h.get(f.shentsize, 2), shnum = *h.get(f.shnum, 2);

  if (phnum != 0) {
    // Each entry must reach past the file size field read below, e.g. 32 + 8 = 40 bytes for
    // 64-bit.
    if (phentsize < f.phFilesz + f.word) return std::nullopt;
    auto table = readTable(fd, fileSize, phoff, phentsize, phnum);
    if (!table) return std::nullopt;
    const Reader t(*table, data == kDataMsb);
    end = std::max(end, phoff + phentsize * phnum);
    for (uint64_t i = 0; i < phnum; ++i) {
      const uint64_t off = *t.get(i * phentsize + f.phOffset, f.word);
      const uint64_t size = *t.get(i * phentsize + f.phFilesz, f.word);
      // Checking the range against the file size before adding keeps off + size from overflowing.
      if (off > fileSize || size > fileSize - off) return std::nullopt;
      end = std::max(end, off + size);
    }
  }
  if (shnum != 0) {
    if (shentsize < f.shSize + f.word) return std::nullopt;
    auto table = readTable(fd, fileSize, shoff, shentsize, shnum);
    if (!table) return std::nullopt;
    const Reader t(*table, data == kDataMsb);
    end = std::max(end, shoff + shentsize * shnum);
    for (uint64_t i = 0; i < shnum; ++i) {
      // NOBITS sections take no bytes in the file, so their offset and size do not extend the
      // content.
      if (*t.get(i * shentsize + f.shType, 4) == kSectionNoBits) continue;
      const uint64_t off = *t.get(i * shentsize + f.shOffset, f.word);
      const uint64_t size = *t.get(i * shentsize + f.shSize, f.word);
      if (off > fileSize || size > fileSize - off) return std::nullopt;
      end = std::max(end, off + size);
    }
  }
  return end;
}

}  // namespace sys
