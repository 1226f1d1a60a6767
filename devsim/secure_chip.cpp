/*
 * Simulates chip code 113's secure side: a hash session the host opens and closes through register
 * 0x6000, the check of what it wrote meanwhile, and the boot decision. Blocks seen during the
 * session are collected in order along with the first block's address. Closing the session hashes
 * them and checks the signature where the mode asks. On success, the chip's own firmware programs
 * the entry's hash and the selection byte through the SPI command port, and secureBoot113 later
 * reads both back from flash.
 */
#include "devsim/secure_chip.h"

#include <algorithm>

#include "base/bytes.h"
#include "base/clock.h"
#include "devsim/firmware_layout.h"
#include "devsim/flash_port.h"
#include "devsim/uvc.h"

namespace devsim {
namespace {

namespace L = layout;
namespace B = layout::boot;

// Device time the chip takes to decode a signature and to finish a hash.
constexpr int64_t kDecodeUs = 1000;
constexpr int64_t kFinishUs = 2000;

// The chip's own firmware waits this many polls of the SPI command port at most.
constexpr int kPortWaitPolls = 100000;

size_t entryAt(size_t k) {
  return B::kEntries + B::kEntrySize * k;
}

// A mark that runs past the end of the view counts as absent, since slice yields nothing there.
bool hasMark(const base::ByteView& f, size_t at, std::span<const uint8_t> mark) {
  auto s = f.slice(at, mark.size());
  return s && std::equal(s->begin(), s->end(), mark.begin());
}

// Polls until bit 7 of the port control clears, giving up after 100000 polls of 10 µs each, one
// second of device time.
void waitPort(FlashSide& flash) {
  for (int i = 0; i < kPortWaitPolls && (flash.readRegister(reg::kPortControl) & 0x80); ++i) {
    base::clock().passUs(10);
  }
}

// Queues the bytes, zeroes the count registers, sets the poll mask and value to bit 0 reading 0,
// then writes 0x01 to the control register and waits for the port.
void portFrame(FlashSide& flash, std::span<const uint8_t> bytes, bool poll) {
  flash.writeRegister(reg::kPortControl, 0x10);
  for (uint8_t b : bytes) flash.writeRegister(reg::kPortData, b);
  flash.writeRegister(reg::kPortCountLow, 0);
  flash.writeRegister(reg::kPortCountHigh, 0);
  flash.writeRegister(reg::kPortPollMask, 1);
  flash.writeRegister(reg::kPortPollValue, 0);
  flash.writeRegister(reg::kPortPoll, poll ? 1 : 0);
  flash.writeRegister(reg::kPortControl, 0x01);
  waitPort(flash);
}

}  // namespace

std::optional<SecureMode> parseSecureMode(std::string_view text) {
  if (text == "normal") return SecureMode::kNormal;
  if (text == "secure") return SecureMode::kSecure;
  if (text == "ext") return SecureMode::kExt;
  if (text == "ext_secure") return SecureMode::kExtSecure;
  return std::nullopt;
}

bool checksSignatures(SecureMode mode) {
  return mode == SecureMode::kSecure || mode == SecureMode::kExtSecure;
}

void firmwareProgram(FlashSide& flash, uint32_t address, std::span<const uint8_t> bytes) {
  constexpr uint8_t kWriteEnable = 0x06, kPageProgram = 0x02, kReadStatus = 0x05;
  const uint8_t wren[] = {kWriteEnable};
  portFrame(flash, wren, false);
  std::vector<uint8_t> frame = {kPageProgram, static_cast<uint8_t>(address >> 16),
                                static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
  frame.insert(frame.end(), bytes.begin(), bytes.end());
  frame.push_back(kReadStatus);
  portFrame(flash, frame, true);
}

void SecureEngine::reset() {
  open_ = false;
  start_.reset();
  received_.clear();
  busyUntilUs_ = 0;
}

uint8_t SecureEngine::readRegister() const {
  return open_ || base::clock().nowUs() < busyUntilUs_ ? 1 : 0;
}

// Writing 1 starts a fresh session even while one is open, discarding collected bytes; 0 ends only
// an open session; other values are ignored. The busy window after finish keeps the register
// reading 1 for 2 ms.
void SecureEngine::writeRegister(uint8_t value, FlashSide& flash) {
  if (value == 1) {
    open_ = true;
    start_.reset();
    received_.clear();
  } else if (value == 0 && open_) {
    open_ = false;
    finish(flash);
    busyUntilUs_ = base::clock().nowUs() + kFinishUs;
  }
}

int32_t SecureEngine::getSignature(std::span<uint8_t> out) const {
  if (out.size() != kSignatureLength) return kStatusBadLength;
  std::copy(signature_.begin(), signature_.end(), out.begin());
  return kStatusOk;
}

// A signature of the right size keeps the register reading busy for 1 ms of device time.
int32_t SecureEngine::setSignature(std::span<const uint8_t> in) {
  if (in.size() != kSignatureLength) return kStatusBadLength;
  std::copy(in.begin(), in.end(), signature_.begin());
  busyUntilUs_ = base::clock().nowUs() + kDecodeUs;
  return kStatusOk;
}

void SecureEngine::observeBlock(uint32_t address, std::span<const uint8_t> data) {
  if (!open_) return;
  // Bytes are appended in arrival order regardless of their addresses; only the first block's
  // address is kept, to find the entry.
  if (!start_) start_ = address;
  received_.insert(received_.end(), data.begin(), data.end());
}

void SecureEngine::finish(FlashSide& flash) {
  base::ByteView got(received_);
  // A collection too short for the length field gives 0: every byte is hashed, and a mode that
  // checks signatures rejects it as kNoLength.
  uint32_t length = got.be32(L::code::kCodeLength).value_or(0);
  if (length != 0 && length < received_.size()) received_.resize(length);
  const Digest digest = sha256(received_);
  if (checksSignatures(config_.mode)) {
    if (length == 0 || received_.size() < length) {
      verdict_ = SecureVerdict::kNoLength;
      return;
    }
    if (codeSignature(config_.signKey, digest) != signature_) {
      verdict_ = SecureVerdict::kBadSignature;
      return;
    }
  }
  base::ByteView f(flash.contents());
  auto count = f.u8(B::kEntryCount);
  std::optional<uint8_t> entry;
  // Only entries 0 and 1 are searched, and only when the flash starts with the boot header mark;
  // if both sit at the same offset, entry 1 wins.
  for (uint8_t k = 0; start_ && hasMark(f, 0, B::kMark) && count && k < *count && k < 2; ++k) {
    if (f.be32(entryAt(k) + B::kEntryCodeOffset) == *start_) entry = k;
  }
  // Without a matching entry nothing is written, so the boot stays as it was even when the
  // signature was correct.
  if (!entry) {
    verdict_ = SecureVerdict::kNoEntry;
    return;
  }
  // One page program from the selection byte to the end of the entry's hash; 0xFF leaves the
  // bytes in between as they are.
  const size_t hash = entryAt(*entry) + B::kEntryHash;
  std::vector<uint8_t> bytes(hash + digest.size() - B::kSelected, 0xFF);
  bytes[0] = *entry;
  std::copy(digest.begin(), digest.end(), bytes.begin() + (hash - B::kSelected));
  firmwareProgram(flash, B::kSelected, bytes);
  verdict_ = SecureVerdict::kAccepted;
}

std::optional<FirmwareIdentity> secureBoot113(const SecureConfig& config,
                                              std::span<const uint8_t> flash) {
  base::ByteView f(flash);
  if (!hasMark(f, 0, B::kMark)) {
    // Without a boot header only a chip in the normal mode runs a plain code.
    if (config.mode != SecureMode::kNormal) return std::nullopt;
    return bootableFirmware(113, flash);
  }
  // The pre-signature at 0x100 belongs to the extension code; a failed header update zeroes it.
  if (!hasMark(f, L::kCodeHeader, L::code::kPreSignature)) return std::nullopt;
  auto count = f.u8(B::kEntryCount);
  auto selected = f.u8(B::kSelected);
  auto previous = f.u8(B::kPrevious);
  if (!count || !selected || !previous || *count == 0) return std::nullopt;
  uint8_t entry = *selected;
  // A cleared selection falls back to the previous entry when it exists: with count 2, previous 1
  // boots entry 1, while previous 5 boots entry 0.
  if (entry == 0xFF) entry = *previous < *count ? *previous : 0;
  if (entry >= *count || entry >= 2) return std::nullopt;
  auto code = f.be32(entryAt(entry) + B::kEntryCodeOffset);
  if (!code) return std::nullopt;
  // Hashes the first `length` bytes at the code's offset, the same bytes finish hashed when the
  // host wrote the code from that offset in one contiguous run.
  if (checksSignatures(config.mode)) {
    auto length = f.be32(*code + L::code::kCodeLength);
    auto body = length && *length ? f.slice(*code, *length) : std::nullopt;
    auto stored = f.slice(entryAt(entry) + B::kEntryHash, 32);
    if (!body || !stored) return std::nullopt;
    const Digest digest = sha256(*body);
    if (!std::equal(digest.begin(), digest.end(), stored->begin())) return std::nullopt;
  }
  return codeIdentity113(flash, *code);
}

}  // namespace devsim
