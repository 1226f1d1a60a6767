/*
 * Parses the values of the firmware-store bench keys into a CameraConfig. applyStoreKey matches
 * the key, checks its value with number() or a case-insensitive word match, and either stores it
 * and answers an empty string or answers why it is refused. A key it does not know answers nullopt
 * so the caller can try its other key sets. A field is written only after its value has passed its
 * check.
 */
#include "devsim/store_bench_keys.h"

#include "base/strings.h"

namespace devsim {
namespace {

// A value starting with 0x goes whole to parseHexU32, so it is bounded by that 32-bit result;
// anything else must be one to ten decimal digits after trimming, so it cannot overflow 64 bits
// (9999999999 is the largest) and callers do their own range checks.
std::optional<uint64_t> number(std::string_view s) {
  s = base::trim(s);
  if (base::istartsWith(s, "0x")) {
    auto v = base::parseHexU32(s);
    return v ? std::optional<uint64_t>(*v) : std::nullopt;
  }
  if (s.empty() || s.size() > 10) return std::nullopt;
  uint64_t n = 0;
  for (char c : s) {
    // Signs, inner spaces and any other character refuse the whole value.
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

// The value must be non-empty because its first character is read unchecked. An absolute path is
// kept as given; "otp.bin" with base "/bench" becomes "/bench/otp.bin".
std::string pathOf(const std::string& value, const std::string& baseDirectory) {
  return value[0] == '/' ? value : baseDirectory + "/" + value;
}

}  // namespace

std::optional<std::string> applyStoreKey(CameraConfig& c, const std::string& key,
                                         const std::string& v, const std::string& baseDirectory) {
  StoreConfig& s = c.stores;
  // Accepts only 0 or 1 (0x0 and 0x1 too). The empty string it answers on success converts into
  // the optional result, meaning accepted.
  auto flag = [&](bool& out) -> std::string {
    auto n = number(v);
    if (!n || *n > 1) return key + " is 0 or 1";
    out = *n == 1;
    return {};
  };
  if (key == "extended") return flag(c.extendedStrap);
  if (key == "store") {
    if (base::iequals(v, "flash")) {
      s.store = FirmwareStore::kFlash;
    } else if (base::iequals(v, "otp")) {
      s.store = FirmwareStore::kOtp;
    } else if (base::iequals(v, "eeprom")) {
      s.store = FirmwareStore::kEeprom;
    } else {
      return std::string("store is flash, otp or eeprom");
    }
    return std::string();
  }
  if (key == "otp_file" || key == "eeprom_file") {
    if (v.empty()) return key + " is empty";
    (key == "otp_file" ? s.otpFile : s.eepromFile) = pathOf(v, baseDirectory);
    return std::string();
  }
  if (key == "eeprom_size") {
    auto n = number(v);
    // 4096 passes, while 100 fails because 100 % 64 is 36; StorePort::make checks the same bounds
    // again.
    if (!n || *n == 0 || *n % 64 != 0 || *n > 0x100000)
      return std::string("the EEPROM size is a multiple of 64 up to 1 MiB");
    s.eepromSize = static_cast<uint32_t>(*n);
    return std::string();
  }
  if (key == "eeprom") return flag(s.eepromPresent);
  if (key == "eeprom_speed") {
    if (base::iequals(v, "fast")) {
      s.eepromSpeed = EepromSpeed::kFast;
    } else if (base::iequals(v, "slow")) {
      s.eepromSpeed = EepromSpeed::kSlow;
    } else if (base::iequals(v, "very_slow")) {
      s.eepromSpeed = EepromSpeed::kVerySlow;
    } else {
      return std::string("eeprom_speed is fast, slow or very_slow");
    }
    return std::string();
  }
  if (key == "fault.busy_flag") return flag(s.busyFlagStuck);
  if (key == "fault.otp_weak") {
    auto parts = base::split(v, ':');
    // Without exactly one colon both halves stay nullopt and the value is refused; "0x10:4" makes
    // words 0x10 to 0x13 weak.
    auto first = parts.size() == 2 ? number(parts[0]) : std::nullopt;
    auto count = parts.size() == 2 ? number(parts[1]) : std::nullopt;
    if (!first || !count || *first >= 0x1000 || *count == 0 || *count > 0x1000)
      return std::string("fault.otp_weak is WORD:COUNT (a word below 0x1000, a count from 1)");
    s.otpWeakWords = std::make_pair(static_cast<uint32_t>(*first), static_cast<uint32_t>(*count));
    return std::string();
  }
  if (key == "fault.eeprom_busy") {
    auto n = number(v);
    // Hex values are already at most 32 bits, but ten decimal digits can exceed 0xFFFFFFFF, which
    // is the largest value the uint32_t field holds.
    if (!n || *n > 0xFFFFFFFFu) return std::string("fault.eeprom_busy is a count of pages");
    s.eepromBusyPages = static_cast<uint32_t>(*n);
    return std::string();
  }
  // Not a refusal: the key belongs to another part of the bench file.
  return std::nullopt;
}

}  // namespace devsim
