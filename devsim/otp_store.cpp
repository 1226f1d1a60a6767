/*
 * Emulates chip code 114's OTP array on a flash storage buffer and builds pre-burnt cell images.
 * Register writes set the enable, supply and margin bytes. program changes cells only once the
 * macro is enabled and both supplies are on, and it can only clear bits. read applies the
 * weak-word fault whenever the margin is nonzero. bootImage reads the DW directory that burntOtp
 * writes.
 */
#include "devsim/otp_store.h"

#include <algorithm>

#include "base/bytes.h"
#include "base/clock.h"

namespace devsim {
namespace {

constexpr uint16_t kRegEnable = 0x2C40;
constexpr uint16_t kRegSupply = 0x2D00;
constexpr uint16_t kRegReady = 0x2D04;
constexpr uint16_t kRegMargin = 0x2D08;
constexpr uint8_t kEnableOff = 0x02;  // bit 1 of 0x2C40: the OTP macro is off
constexpr uint8_t kSupplies = 0x11;   // bits 0 and 4 of 0x2D00

// An entry counts as used when any of its first `bytes` bytes differs from the erased value 0xFF.
bool used(std::span<const uint8_t> entry, size_t bytes) {
  return !std::all_of(entry.begin(), entry.begin() + bytes, [](uint8_t b) { return b == 0xFF; });
}

}  // namespace

OtpStore::OtpStore(std::unique_ptr<FlashStorage> cells) : cells_(std::move(cells)) {}

bool OtpStore::ownsRegister(uint16_t address) {
  return address == kRegEnable || address == kRegSupply || address == kRegReady ||
         address == kRegMargin;
}

uint8_t OtpStore::readRegister(uint16_t address) const {
  switch (address) {
    case kRegEnable: return enable_;
    case kRegSupply: return supply_;
    case kRegReady: return supply_ & kSupplies;  // a supply is ready as soon as it is on
    case kRegMargin: return margin_;
    default: return 0;
  }
}

void OtpStore::writeRegister(uint16_t address, uint8_t value) {
  switch (address) {
    case kRegEnable: enable_ = value; return;
    case kRegSupply: supply_ = value; return;
    case kRegMargin: margin_ = value; return;
    default: return;  // 0x2D04 is read-only
  }
}

void OtpStore::powerUp() {
  // Power-up leaves the macro disabled and both supplies off, so program is ignored until the host
  // writes 0x2C40 and 0x2D00 again.
  enable_ = kEnableOff;
  supply_ = 0;
  margin_ = 0;
}

bool OtpStore::supplied() const {
  return !(enable_ & kEnableOff) && (supply_ & kSupplies) == kSupplies;
}

void OtpStore::program(uint32_t word, std::span<const uint8_t> data) {
  if (!supplied()) return;
  std::span<uint8_t> cells = cells_->bytes();
  for (size_t i = 0; i < data.size(); ++i) {
    uint64_t at = uint64_t{word} * otp::kWordBytes + i;
    if (at >= cells.size()) break;
    cells[at] &= data[i];
  }
  // Time passes only when the burn happens and is charged per started word: 6 bytes give (6 + 3) /
  // 4 = 2 words, 2 × 50 = 100 µs.
  base::clock().passUs(otp::kProgramWordUs * static_cast<int64_t>((data.size() + 3) / 4));
}

void OtpStore::read(uint32_t word, std::span<uint8_t> out) const {
  std::span<const uint8_t> cells = cells_->bytes();
  for (size_t i = 0; i < out.size(); ++i) {
    uint64_t at = uint64_t{word} * otp::kWordBytes + i;
    out[i] = at < cells.size() ? cells[at] : 0xFF;
    uint64_t w = at / otp::kWordBytes;
    // With any nonzero margin, every byte of a weak word reads 0xFF, whatever was burnt into it.
    if (margin_ != 0 && w >= weakFirst_ && w < uint64_t{weakFirst_} + weakCount_) out[i] = 0xFF;
  }
}

std::optional<OtpExtent> OtpStore::bootImage() const {
  std::span<const uint8_t> cells = cells_->bytes();
  // Scans the DW table from entry 7 down, so the newest burn wins; a used entry with an impossible
  // extent yields no image rather than falling back to an older entry.
  for (int k = otp::kEntries - 1; k >= 0; --k) {
    auto entry = cells.subspan((otp::kDwTable + k) * otp::kWordBytes, otp::kWordBytes);
    if (!used(entry, 4)) continue;
    OtpExtent e;
    const base::ByteView words(entry);
    e.startWord = *words.be16(0);
    e.endWord = *words.be16(2);
    if (e.endWord < e.startWord || e.endWord > otp::kDsTable) return std::nullopt;
    return e;
  }
  return std::nullopt;
}

std::vector<uint8_t> burntOtp(std::span<const std::vector<uint8_t>> images) {
  std::vector<uint8_t> cells(otp::kBytes, 0xFF);
  uint32_t start = 0;
  int index = 0;
  for (const auto& image : images) {
    if (index == otp::kEntries) break;
    // Each image is padded with 0x00 to a 64-byte programming block. For example, a 100-byte image
    // takes 128 bytes (32 words): its DS entry holds 0 and 32, its DW entry 0x0000 to 0x0020, and
    // the next image starts at word 32.
    uint32_t padded = static_cast<uint32_t>((image.size() + 63) / 64 * 64);
    if (start * otp::kWordBytes + padded > otp::kImageRoomBytes) break;
    std::copy(image.begin(), image.end(), cells.begin() + start * otp::kWordBytes);
    std::fill(cells.begin() + start * otp::kWordBytes + image.size(),
              cells.begin() + start * otp::kWordBytes + padded, 0x00);
    uint32_t end = start + padded / 4;
    uint8_t* ds = &cells[(otp::kDsTable + index) * otp::kWordBytes];
    ds[0] = static_cast<uint8_t>(padded / 1024);
    ds[1] = static_cast<uint8_t>(padded / 4);
    uint8_t* dw = &cells[(otp::kDwTable + index) * otp::kWordBytes];
    dw[0] = static_cast<uint8_t>(start >> 8);
    dw[1] = static_cast<uint8_t>(start);
    dw[2] = static_cast<uint8_t>(end >> 8);
    dw[3] = static_cast<uint8_t>(end);
    start = end;
    ++index;
  }
  return cells;
}

}  // namespace devsim
