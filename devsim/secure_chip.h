// The secure side of chip code 113: its device mode (the fuses a factory sets), the hash engine
// behind register 0x6000, the signature control 31, the acceptance of a new code entry and the
// boot of the boot header's selected entry.
//
// Acceptance rule: the host sends the signature (control 31), writes 0x6000 = 1, writes the code
// through the block control (15) and writes 0x6000 = 0. The chip hashes the bytes of those block
// writes (the first K of them, K being the code length at 0x12C of the code; all of them when it
// is 0) and, when the mode checks signatures, compares the signature with the HMAC-SHA-256 of that
// digest under its signing key. An accepted code gets its digest in the hash field of the boot
// header entry whose code offset is where the writes started, and that entry becomes the selected
// one. A rejected code changes nothing: the chip goes on booting what it booted before.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "devsim/firmware_identity.h"
#include "devsim/flash_side.h"
#include "devsim/secure_signature.h"
#include "devsim/unit_controls.h"

namespace devsim {

// The four device modes of chip code 113.
enum class SecureMode {
  kNormal,     // plain code at flash 0, or a boot header; no signature check
  kSecure,     // boot header required; entries boot only with a verified hash
  kExt,        // boot header with extension code; no signature check
  kExtSecure,  // boot header with extension code; entries boot only with a verified hash
};

struct SecureConfig {
  SecureMode mode = SecureMode::kNormal;
  std::string signKey{kDefaultSignKey};
};

std::optional<SecureMode> parseSecureMode(std::string_view text);
bool checksSignatures(SecureMode mode);

// What the last hash handshake ended with (for tests and the bench).
enum class SecureVerdict { kNone, kAccepted, kBadSignature, kNoEntry, kNoLength };

class SecureEngine {
 public:
  static constexpr uint16_t kRegister = 0x6000;
  static constexpr uint8_t kSignatureControl = ctl::kSignature;
  static constexpr uint16_t kSignatureLength = 32;

  explicit SecureEngine(SecureConfig config) : config_(std::move(config)) {}

  // Power-up or reset: an open hash session is dropped.
  void reset();

  uint8_t readRegister() const;
  void writeRegister(uint8_t value, FlashSide& flash);
  int32_t getSignature(std::span<uint8_t> out) const;
  int32_t setSignature(std::span<const uint8_t> in);
  // A block the host wrote through control 15 at `address` (seen only while a session is open).
  void observeBlock(uint32_t address, std::span<const uint8_t> data);

  const SecureConfig& config() const { return config_; }
  SecureVerdict lastVerdict() const { return verdict_; }

 private:
  void finish(FlashSide& flash);

  SecureConfig config_;
  Digest signature_{};
  bool open_ = false;
  std::optional<uint32_t> start_;
  std::vector<uint8_t> received_;
  int64_t busyUntilUs_ = 0;
  SecureVerdict verdict_ = SecureVerdict::kNone;
};

// The boot of a chip code 113 in the given mode: the selected entry of the boot header (0xFF: the
// previous entry, else entry 0), checked against its hash where the mode asks for it.
std::optional<FirmwareIdentity> secureBoot113(const SecureConfig& config,
                                              std::span<const uint8_t> flash);

// The chip's firmware writing into its own flash through the SPI command port (write enable,
// page program with status poll). Used for the boot header's hash and selection.
void firmwareProgram(FlashSide& flash, uint32_t address, std::span<const uint8_t> bytes);

}  // namespace devsim
