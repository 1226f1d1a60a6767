/*
 * Holds the table of every key a bench-file section may carry, together with the code that parses
 * one key's value and applies it. findBenchKey looks a lower-cased key up in kKeys and matches
 * names ending in "." as prefixes. applyBenchKey then turns the value text into a number according
 * to the key's form: a ranged number, a fixed count of hex digits, the index of a word, or nothing
 * for text. It then calls the key's set function, which stores the value in the camera's
 * configuration. A failed parse or a refused set yields the key's refusal message with "{}"
 * replaced by the offending text; an empty string means success.
 */
#include "devsim/bench_keys.h"

#include <algorithm>

#include "base/strings.h"

namespace devsim {
namespace {

using Form = BenchKey::Form;

// A whole decimal number, or a hexadecimal one with "0x".
std::optional<uint64_t> parseNumber(std::string_view s) {
  s = base::trim(s);
  if (s.empty()) return std::nullopt;
  // Hexadecimal goes through parseHexU32, so a hex value holds at most 32 bits even where the
  // key's range is wider.
  if (base::istartsWith(s, "0x")) {
    auto v = base::parseHexU32(s);
    return v ? std::optional<uint64_t>(*v) : std::nullopt;
  }
  // With at most 18 decimal digits, n stays below 10^18, so n * 10 + 9 cannot overflow 64 bits; a
  // 19-digit value is refused even when it would fit. Signs, inner spaces and any other character
  // are refused by the digit check below.
  if (s.size() > 18) return std::nullopt;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

std::optional<uint64_t> parseRange(std::string_view s, uint64_t lo, uint64_t hi) {
  return parseBenchNumber(s, lo, hi);
}

// Accepts exactly `digits` hex digits after an optional 0x: with 4 digits, "0x0c45" and "0C45"
// pass, while "c45" and "0x00c45" do not.
std::optional<uint32_t> parseHexExact(std::string_view s, size_t digits) {
  s = base::trim(s);
  if (base::istartsWith(s, "0x")) s.remove_prefix(2);
  if (s.size() != digits) return std::nullopt;
  return base::parseHexU32(s);
}

// A status: hexadecimal with "0x" or a (possibly negative) decimal, as 32 bits.
std::optional<int32_t> parseStatus(std::string_view s) {
  s = base::trim(s);
  // A leading minus is removed and the magnitude negated in 32 bits: "-5" becomes 0xFFFFFFFB,
  // which is -5 as int32. "0xC0000005" also comes out negative, and magnitudes above 0xFFFFFFFF
  // are refused.
  bool negative = !s.empty() && s[0] == '-';
  if (negative) s.remove_prefix(1);
  auto v = parseNumber(s);
  if (!v || *v > 0xFFFFFFFFu) return std::nullopt;
  uint32_t u = static_cast<uint32_t>(*v);
  if (negative) u = 0u - u;
  return static_cast<int32_t>(u);
}

// A value starting with "/" is used as given, and any other is joined to baseDirectory. The value
// must not be empty; every caller checks that first.
std::string pathOf(std::string_view value, const std::string& baseDirectory) {
  return value[0] == '/' ? std::string(value) : baseDirectory + "/" + std::string(value);
}

// The failing transfers of fault.fail_transfer and fault.fail_from.
bool addFailRules(CameraConfig& c, BenchValue& v, bool always) {
  // Items are comma-separated, each N:STATUS with N from 1 and a non-zero status: "3:-5,10:0x1F"
  // adds rules (3, -5) and (10, 31), both with the same always flag. Both keys append to one list,
  // so a section can combine them.
  for (const std::string& item : base::split(v.text, ',')) {
    auto parts = base::split(item, ':');
    auto n = parts.size() == 2 ? parseRange(parts[0], 1, UINT64_MAX) : std::nullopt;
    auto status = parts.size() == 2 ? parseStatus(parts[1]) : std::nullopt;
    if (!n || !status || *status == 0) {
      // culprit makes the refusal quote only the bad item, for example "7" for an item missing its
      // status.
      v.culprit = item;
      return false;
    }
    c.faults.failures.push_back(FailRule{*n, *status, always});
  }
  return true;
}

// Either key makes a chip 113 boot by its device mode.
SecureConfig& secureOf(CameraConfig& c) {
  // Whichever of secure_mode and sign_key comes first creates a default SecureConfig, so either
  // key alone marks the camera secure; finish allows that only on chip 113.
  if (!c.secure) c.secure = SecureConfig{};
  return *c.secure;
}

// findBenchKey searches this table in order. For kNumber keys, min and max bound the value
// inclusively, and step, where given, must divide it. For kHexDigits, min is the digit count. For
// kWord, the number passed to set is the word's position in words. Each set function reads
// v.number or v.text and returns false to produce the key's refusal.
const BenchKey kKeys[] = {
    // ---- The camera ----
    {.name = "chip",
     .form = Form::kNumber,
     .min = 101,
     .max = 115,
     .refusal = "{} is not a chip code from 101 to 115",
     .meaning = "the chip code (required)",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           c.config.chipCode = static_cast<int>(v.number);
           return true;
         }},
    {.name = "variant",
     .form = Form::kText,
     .refusal = "the variant is one letter",
     .meaning = "one letter of the chip's identities (default: its first)",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           // The variant keeps its case, since only the key name is lower-cased; finish checks it
           // against the chip's identities.
           if (v.text.size() != 1) return false;
           c.config.variant = v.text[0];
           return true;
         }},
    {.name = "hub",
     .form = Form::kText,
     .refusal = "the hub is empty",
     .meaning = "usbN (root hub of bus N, default usb1), N-P, N-P.Q ...; made when missing",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           if (v.text.empty()) return false;
           c.config.hub = std::string(v.text);
           return true;
         }},
    {.name = "port",
     .form = Form::kNumber,
     .min = 1,
     .max = 255,
     .refusal = "{} is not a port number",
     .meaning = "the port on the hub (default: the lowest free one)",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           c.config.port = static_cast<int>(v.number);
           return true;
         }},
    {.name = "xu_guid",
     .form = Form::kNumber,
     .min = 1,
     .max = 2,
     .refusal = "xu_guid is 1 or 2",
     .meaning = "which of the two vendor unit GUIDs the unit carries",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           c.config.xuGuid = static_cast<int>(v.number);
           return true;
         }},
    {.name = "xu_unit",
     .form = Form::kNumber,
     .min = 1,
     .max = 255,
     .refusal = "the unit id is from 1 to 255",
     .meaning = "the vendor unit's id (default 4)",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           c.config.xuUnitId = static_cast<uint8_t>(v.number);
           return true;
         }},
    {.name = "interface",
     .form = Form::kNumber,
     .min = 0,
     .max = 15,
     .refusal = "the interface number is from 0 to 15",
     .meaning = "the VideoControl interface number",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           c.config.interfaceNumber = static_cast<uint8_t>(v.number);
           return true;
         }},
    {.name = "write_protect",
     .form = Form::kNumber,
     .min = 0,
     .max = 1,
     .refusal = "write_protect is 0 or 1",
     .meaning = "1: the board holds the write-protect pin low and the part starts with SRWD and "
                "every block-protect bit set (status 0x9C)",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           c.config.writeProtect = v.number == 1;
           // The status register follows the flag, 0x9C when on and 0x00 when off, and overrides
           // any value set before.
           c.config.flash.statusRegister = c.config.writeProtect ? 0x9C : 0x00;
           return true;
         }},
    {.name = "wp_mark",
     .form = Form::kWord,
     .words = "FWPO|DELL|both|none",
     .refusal = "wp_mark is FWPO, DELL, both or none",
     .meaning = "the write-protect mark a running firmware shows (default: the generation's)",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           // Indexed by the word's position in words, so both lists must stay in the same order:
           // "both" gives 'B' and "none" gives '\0'.
           static constexpr char kMarks[] = {'F', 'D', 'B', '\0'};
           c.config.wpMark = kMarks[v.number];
           return true;
         }},
    {.name = "rom_pid",
     .form = Form::kHexDigits,
     .min = 4,
     .refusal = "the boot-ROM PID is four hex digits",
     .meaning = "the boot ROM's PID (default: the generation's)",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           c.config.romPid = static_cast<uint16_t>(v.number);
           return true;
         }},
    {.name = "reenum_ms",
     .form = Form::kNumber,
     .min = 0,
     .max = 600000,
     .refusal = "reenum_ms is from 0 to 600000",
     .meaning = "time off the bus on a restart (default 800)",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           c.config.reenumerationMs = static_cast<uint32_t>(v.number);
           return true;
         }},
    {.name = "reg.",
     .form = Form::kText,
     .refusal = "a register value is a byte",
     .meaning = "reg.XXXX (four hex digits): the start value of that register",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           // The key is already lower-cased and starts with "reg.", so the address is what
           // follows: "reg.10A0" gives 0x10A0, and so does "reg.0x10a0". why replaces the refusal,
           // because the refusal speaks only of the value.
           auto address = parseHexExact(v.key.substr(4), 4);
           if (!address) {
             v.why = "a register key is reg.XXXX with four hex digits";
             return false;
           }
           // The value is one byte, 0 to 0xFF in decimal or hex, and each register key appends one
           // address and value pair.
           auto value = parseRange(v.text, 0, 0xFF);
           if (!value) return false;
           c.config.registers.emplace_back(static_cast<uint16_t>(*address),
                                           static_cast<uint8_t>(*value));
           return true;
         }},

    // ---- The flash ----
    {.name = "flash",
     .form = Form::kNumber,
     .min = 1,
     .max = 255,
     .refusal = "{} is not a flash type code",
     .meaning = "the built-in flash type (or flash_id with flash_size)",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           c.config.flash.flashType = static_cast<int>(v.number);
           // flashLine remembers whether flash or flash_id set the flash, for errors raised later
           // on the flash side.
           c.flashLine = v.line;
           return true;
         }},
    {.name = "flash_id",
     .form = Form::kHexDigits,
     .min = 6,
     .refusal = "the flash ID is six hex digits",
     .meaning = "a custom part's JEDEC ID (with flash_size)",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           // The six digits split high byte first: "0xEF4018" gives the bytes 0xEF, 0x40 and 0x18.
           const auto id = static_cast<uint32_t>(v.number);
           c.config.flash.customJedecId =
               std::array<uint8_t, 3>{static_cast<uint8_t>(id >> 16), static_cast<uint8_t>(id >> 8),
                                      static_cast<uint8_t>(id)};
           c.flashLine = v.line;
           return true;
         }},
    {.name = "flash_size",
     .form = Form::kNumber,
     .min = 4096,
     .max = 0x10000000,
     .step = 4096,
     .refusal = "the flash size is a multiple of 4096 up to 256 MB",
     .meaning = "the custom part's size",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           // With step 4096, a size of 8192 reaches this point, while 6000 is refused by
           // applyBenchKey before set runs.
           c.config.flash.customSize = static_cast<uint32_t>(v.number);
           return true;
         }},
    {.name = "flash_file",
     .form = Form::kText,
     .refusal = "the flash file is empty",
     .meaning = "the flash content (relative to the bench file): missing = blank, shorter = "
                "extended with 0xFF; every erase and program lands in it at once",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           if (v.text.empty()) return false;
           // The path is resolved against the bench file's directory, which loadBenchFile passes
           // as baseDirectory.
           c.config.flash.flashFile = pathOf(v.text, v.baseDirectory);
           return true;
         }},
    {.name = "block_size",
     .form = Form::kNumber,
     .min = 1,
     .max = 0xFFFF,
     .refusal = "the block size is from 1 to 65535",
     .meaning = "the length of the block control (15)",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           c.config.flash.blockSize = static_cast<uint32_t>(v.number);
           return true;
         }},

    // ---- 113: the secure chip ----
    {.name = "secure_mode",
     .form = Form::kText,
     .refusal = "secure_mode is normal, secure, ext or ext_secure",
     .meaning = "113: the device mode (the chip then boots the way that mode does)",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           auto mode = parseSecureMode(v.text);
           if (!mode) return false;
           secureOf(c.config).mode = *mode;
           return true;
         }},
    {.name = "sign_key",
     .form = Form::kText,
     .refusal = "sign_key is 1 to 64 printable characters",
     .meaning = "113: the key its signature check uses (default tarnwick-bench-key)",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           // Printable here means 0x21 to 0x7E, so a space is refused along with control
           // characters.
           if (v.text.empty() || v.text.size() > 64) return false;
           if (!std::all_of(v.text.begin(), v.text.end(),
                            [](char ch) { return ch > 0x20 && ch < 0x7F; }))
             return false;
           secureOf(c.config).signKey = std::string(v.text);
           return true;
         }},

    // ---- 106 and 108: the download engine and the module ----
    {.name = "engine_block",
     .form = Form::kNumber,
     .min = 1,
     .max = 4096,
     .refusal = "engine_block is from 1 to 4096",
     .meaning = "106, 108 module: the download engine's block size",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           c.config.extension.engineBlockSize = static_cast<uint32_t>(v.number);
           return true;
         }},
    {.name = "module",
     .form = Form::kNumber,
     .min = 0,
     .max = 1,
     .refusal = "module is 0 or 1",
     .meaning = "108: 1 makes the camera a module with a second chip and its parallel flash",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           c.config.extension.module = v.number == 1;
           return true;
         }},
    {.name = "module_file",
     .form = Form::kText,
     .refusal = "the module file has no name",
     .meaning = "the module's flash (relative to the bench file); missing = blank",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           if (v.text.empty()) return false;
           c.config.extension.moduleFile = pathOf(v.text, v.baseDirectory);
           return true;
         }},
    {.name = "module_size",
     .form = Form::kNumber,
     .min = 0x4000,
     .max = 0x400000,
     .step = 0x1000,
     .refusal = "module_size is whole 4 KB sectors, 16 KB to 4 MB",
     .meaning = "the module flash's size (default 0x40000)",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           c.config.extension.moduleFlashSize = static_cast<uint32_t>(v.number);
           return true;
         }},
    {.name = "fault.engine_refuse",
     .form = Form::kNumber,
     .min = 1,
     .max = UINT32_MAX,
     .refusal = "fault.engine_refuse is a block number from 1",
     .meaning = "the engine refuses that block once (blocks counted per start)",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           // fault.engine_refuse and fault.engine_refuse_from share these two fields, so whichever
           // comes later in the section wins.
           c.config.extension.engineFaults.refuseBlock = static_cast<uint32_t>(v.number);
           c.config.extension.engineFaults.refuseAlways = false;
           return true;
         }},
    {.name = "fault.engine_refuse_from",
     .form = Form::kNumber,
     .min = 1,
     .max = UINT32_MAX,
     .refusal = "fault.engine_refuse_from is a block number from 1",
     .meaning = "the engine refuses that block and every later one",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           c.config.extension.engineFaults.refuseBlock = static_cast<uint32_t>(v.number);
           c.config.extension.engineFaults.refuseAlways = true;
           return true;
         }},
    {.name = "fault.engine_corrupt",
     .form = Form::kNumber,
     .min = 1,
     .max = UINT32_MAX,
     .refusal = "fault.engine_corrupt is a block number from 1",
     .meaning = "that block arrives with one bit flipped (once)",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           // fault.engine_corrupt and fault.engine_corrupt_always share these two fields, so the
           // later one in the section wins.
           c.config.extension.engineFaults.corruptBlock = static_cast<uint32_t>(v.number);
           c.config.extension.engineFaults.corruptAlways = false;
           return true;
         }},
    {.name = "fault.engine_corrupt_always",
     .form = Form::kNumber,
     .min = 1,
     .max = UINT32_MAX,
     .refusal = "fault.engine_corrupt_always is a block number from 1",
     .meaning = "that block arrives with one bit flipped after every engine start",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           c.config.extension.engineFaults.corruptBlock = static_cast<uint32_t>(v.number);
           c.config.extension.engineFaults.corruptAlways = true;
           return true;
         }},

    // ---- 110: the extended mode ----
    {.name = "extended",
     .form = Form::kNumber,
     .min = 0,
     .max = 1,
     .refusal = "extended is 0 or 1",
     .meaning = "110: 1 straps the chip for the extended mode (it boots only through a device "
                "prefix, and its boot ROM comes up in the extended ISP mode)",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           c.config.extendedStrap = v.number == 1;
           return true;
         }},

    // ---- 114: the firmware stores ----
    {.name = "store",
     .form = Form::kWord,
     .words = "flash|otp|eeprom",
     .refusal = "store is flash, otp or eeprom",
     .meaning = "114: the store the chip is strapped for and boots from",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           // Ordered like the words flash|otp|eeprom, whose index selects the store.
           static constexpr FirmwareStore kStores[] = {FirmwareStore::kFlash, FirmwareStore::kOtp,
                                                       FirmwareStore::kEeprom};
           c.config.stores.store = kStores[v.number];
           return true;
         }},
    {.name = "otp_file",
     .form = Form::kText,
     .refusal = "otp_file is empty",
     .meaning = "114: the OTP cells (16 KB; missing = blank), relative to the bench file",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           if (v.text.empty()) return false;
           c.config.stores.otpFile = pathOf(v.text, v.baseDirectory);
           return true;
         }},
    {.name = "eeprom_file",
     .form = Form::kText,
     .refusal = "eeprom_file is empty",
     .meaning = "114: the EEPROM content (missing = blank), relative to the bench file",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           if (v.text.empty()) return false;
           c.config.stores.eepromFile = pathOf(v.text, v.baseDirectory);
           return true;
         }},
    {.name = "eeprom_size",
     .form = Form::kNumber,
     .min = 64,
     .max = 0x100000,
     .step = 64,
     .refusal = "the EEPROM size is a multiple of 64 up to 1 MiB",
     .meaning = "114: the EEPROM's size (default 64 KiB)",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           c.config.stores.eepromSize = static_cast<uint32_t>(v.number);
           return true;
         }},
    {.name = "eeprom",
     .form = Form::kNumber,
     .min = 0,
     .max = 1,
     .refusal = "eeprom is 0 or 1",
     .meaning = "114: 0 leaves the EEPROM out (nothing answers on its bus)",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           c.config.stores.eepromPresent = v.number == 1;
           return true;
         }},
    {.name = "eeprom_speed",
     .form = Form::kWord,
     .words = "fast|slow|very_slow",
     .refusal = "eeprom_speed is fast, slow or very_slow",
     .meaning = "114: a slow part misreads at clock 0x0C, a very slow one also at 0x0F",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           // Ordered like the words fast|slow|very_slow, whose index selects the speed.
           static constexpr EepromSpeed kSpeeds[] = {EepromSpeed::kFast, EepromSpeed::kSlow,
                                                     EepromSpeed::kVerySlow};
           c.config.stores.eepromSpeed = kSpeeds[v.number];
           return true;
         }},
    {.name = "fault.busy_flag",
     .form = Form::kNumber,
     .min = 0,
     .max = 1,
     .refusal = "fault.busy_flag is 0 or 1",
     .meaning = "114: 1: another host holds the busy flag of 0x13",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           c.config.stores.busyFlagStuck = v.number == 1;
           return true;
         }},
    {.name = "fault.otp_weak",
     .form = Form::kText,
     .refusal = "fault.otp_weak is WORD:COUNT (a word below 0x1000, a count from 1)",
     .meaning = "114: WORD:COUNT weakly programmed OTP words (they read 0xFF at a margin)",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           // WORD:COUNT, with the word from 0 to 0xFFF and the count from 1 to 0x1000: "0x100:4"
           // marks four words starting at 0x100.
           auto parts = base::split(v.text, ':');
           auto first = parts.size() == 2 ? parseRange(parts[0], 0, 0xFFF) : std::nullopt;
           auto count = parts.size() == 2 ? parseRange(parts[1], 1, 0x1000) : std::nullopt;
           if (!first || !count) return false;
           c.config.stores.otpWeakWords =
               std::make_pair(static_cast<uint32_t>(*first), static_cast<uint32_t>(*count));
           return true;
         }},
    {.name = "fault.eeprom_busy",
     .form = Form::kNumber,
     .min = 0,
     .max = UINT32_MAX,
     .refusal = "fault.eeprom_busy is a count of pages",
     .meaning = "114: the next N pages the EEPROM leaves unacknowledged",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           c.config.stores.eepromBusyPages = static_cast<uint32_t>(v.number);
           return true;
         }},

    // ---- Faults of every camera ----
    {.name = "fault.unplug_at",
     .form = Form::kNumber,
     .min = 1,
     .max = UINT64_MAX,
     .refusal = "fault.unplug_at is a transfer number from 1",
     .meaning = "that transfer answers \"gone\" and the camera leaves the bus for good",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           c.config.faults.unplugAt = v.number;
           return true;
         }},
    {.name = "fault.fail_transfer",
     .form = Form::kText,
     .refusal = "{} is not N:STATUS (a transfer from 1, a failing status)",
     .meaning = "N:STATUS, ...: each of those transfers fails once with its status",
     .set = [](BenchFileCamera& c, BenchValue& v) { return addFailRules(c.config, v, false); }},
    {.name = "fault.fail_from",
     .form = Form::kText,
     .refusal = "{} is not N:STATUS (a transfer from 1, a failing status)",
     .meaning = "N:STATUS, ...: that transfer and every later one fail with the status",
     .set = [](BenchFileCamera& c, BenchValue& v) { return addFailRules(c.config, v, true); }},
    {.name = "fault.random_fail",
     .form = Form::kText,
     .refusal = "fault.random_fail is PER10000:SEED (0 to 10000 in 10000)",
     .meaning = "PER10000:SEED: transfers fail transiently with that chance, chosen by the seed",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           auto parts = base::split(v.text, ':');
           // The rate is per 10000, so "250:7" gives each transfer a 2.5% chance with seed 7. A
           // decimal seed is limited to 18 digits by parseNumber and a hex one to 32 bits.
           auto rate = parts.size() == 2 ? parseRange(parts[0], 0, 10000) : std::nullopt;
           auto seed = parts.size() == 2 ? parseRange(parts[1], 0, UINT64_MAX) : std::nullopt;
           if (!rate || !seed) return false;
           c.config.faults.randomFail = RandomFail{static_cast<uint32_t>(*rate), *seed};
           return true;
         }},
    {.name = "fault.not_ready",
     .form = Form::kNumber,
     .min = 0,
     .max = 1000000,
     .refusal = "fault.not_ready is a count",
     .meaning = "the first N transfers after each enumeration answer \"not ready\"",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           c.config.faults.notReadyFirst = static_cast<uint32_t>(v.number);
           return true;
         }},
    {.name = "fault.latency_us",
     .form = Form::kNumber,
     .min = 0,
     .max = 10000000,
     .refusal = "fault.latency_us is from 0 to 10000000",
     .meaning = "the time every transfer takes, in microseconds",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           c.config.faults.latencyUs = static_cast<int64_t>(v.number);
           return true;
         }},
    {.name = "fault.spi_busy",
     .form = Form::kNumber,
     .min = 0,
     .max = 1,
     .refusal = "fault.spi_busy is 0 or 1",
     .meaning = "1: the SPI master and the SPI command port never finish",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           c.config.faults.spiBusy = v.number == 1;
           return true;
         }},
    {.name = "fault.no_return",
     .form = Form::kNumber,
     .min = 0,
     .max = 1,
     .refusal = "fault.no_return is 0 or 1",
     .meaning = "1: after a restart the camera stays off the bus",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           c.config.faults.noReturn = v.number == 1;
           return true;
         }},
    {.name = "fault.flip_bits",
     .form = Form::kText,
     .refusal = "fault.flip_bits is OFFSET:LENGTH or OFFSET:LENGTH:SEED",
     .meaning = "OFFSET:LENGTH[:SEED]: bits flipped in the flash once when the bench loads (with "
                "a flash_file, in the file itself)",
     .set =
         [](BenchFileCamera& c, BenchValue& v) {
           auto parts = base::split(v.text, ':');
           // Each part defaults to 0, so a missing seed is 0: "0x1000:16" gives offset 4096,
           // length 16, seed 0. Only the first three parts are parsed; a fourth is refused by the
           // size check, and so is a length of 0.
           std::optional<uint64_t> n[3] = {0, 0, 0};
           for (size_t i = 0; i < parts.size() && i < 3; ++i)
             n[i] = parseRange(parts[i], 0, 0xFFFFFFFF);
           if (parts.size() < 2 || parts.size() > 3 || !n[0] || !n[1] || !n[2] || *n[1] == 0) {
             return false;
           }
           c.flip = FlipRange{static_cast<uint32_t>(*n[0]), static_cast<uint32_t>(*n[1]),
                              static_cast<uint32_t>(*n[2])};
           return true;
         }},
};

// The index of the word among "a|b|c", in any case.
std::optional<uint64_t> wordIndex(std::string_view words, std::string_view value) {
  // Words are compared in any case, so "Both" finds index 2 in "FWPO|DELL|both|none".
  uint64_t index = 0;
  for (const std::string& word : base::split(words, '|')) {
    if (base::iequals(word, value)) return index;
    ++index;
  }
  return std::nullopt;
}

std::string refusal(const BenchKey& key, const BenchValue& value) {
  // A set function's own why wins. Otherwise "{}" in the refusal becomes the quoted culprit or the
  // whole value: chip = 99 gives "99" is not a chip code from 101 to 115.
  if (value.why) return value.why;
  std::string text = key.refusal;
  const size_t at = text.find("{}");
  if (at != std::string::npos)
    text.replace(at, 2, "\"" + value.culprit.value_or(std::string(value.text)) + "\"");
  return text;
}

}  // namespace

// Both bounds are inclusive: from 0 to 9999, "9999" and "0x270F" pass and "10000" does not.
std::optional<uint64_t> parseBenchNumber(std::string_view text, uint64_t lo, uint64_t hi) {
  auto v = parseNumber(text);
  if (!v || *v < lo || *v > hi) return std::nullopt;
  return v;
}

const BenchKey* findBenchKey(std::string_view key) {
  for (const BenchKey& k : kKeys) {
    const std::string_view name = k.name;
    // key must already be lower-case, as every name in the table is. A name ending in "." matches
    // any key that starts with it, so "reg.anything" finds the reg. entry and its set function
    // judges the rest.
    if (key == name || (name.back() == '.' && base::startsWith(key, name))) return &k;
  }
  return nullptr;
}

// value is taken by copy, so set can write why or culprit into it for the refusal without reaching
// the caller.
std::string applyBenchKey(const BenchKey& key, BenchFileCamera& camera, BenchValue value) {
  // Starts at 0 so that kText keys, which parse nothing, pass the check below with number 0.
  std::optional<uint64_t> number = 0;
  switch (key.form) {
    case Form::kNumber:
      number = parseRange(value.text, key.min, key.max);
      // A number in range must also be a multiple of the key's step.
      if (number && *number % key.step != 0) number.reset();
      break;
    // For this form, min holds the number of hex digits.
    case Form::kHexDigits: number = parseHexExact(value.text, key.min); break;
    case Form::kWord: number = wordIndex(key.words, value.text); break;
    case Form::kText: break;
  }
  if (!number) return refusal(key, value);
  value.number = *number;
  if (!key.set(camera, value)) return refusal(key, value);
  // An empty string means the key was applied.
  return {};
}

}  // namespace devsim
