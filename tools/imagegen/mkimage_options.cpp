/*
 * Turns the mkimage command line into MkimageOptions. Four flags set booleans. Every other
 * argument must be listed in kValueOptions and takes the next argument as its value, parsed into
 * the ImageRequest by that option's rule. The first error ends parsing and returns its message;
 * --help ends it with an empty one. A repeated option overwrites the earlier value, and --chip and
 * -o are checked only after every argument is read.
 */
#include "tools/imagegen/mkimage_options.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "base/strings.h"

namespace imagegen {
namespace {

// A 0x or 0X prefix hands the whole string to base::parseHexU32. Otherwise only plain digits are
// accepted, so signs and spaces fail. The 10-digit cap keeps the uint64_t sum from overflowing,
// and the last check limits it to 32 bits: "4294967295" passes and "4294967296" fails.
std::optional<uint32_t> parseDecimalOrHex(std::string_view s) {
  if (s.starts_with("0x") || s.starts_with("0X")) return base::parseHexU32(s);
  if (s.empty() || s.size() > 10) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<uint32_t>(v);
}

// Caps the hex value at 16 bits: "FFFF" passes, while "10000" (0x10000) fails.
std::optional<uint16_t> parseHex16(std::string_view s) {
  auto v = base::parseHexU32(s);
  if (!v || *v > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(*v);
}

// The options that take a value (the others are flags, handled before any value is read), so
// that an unknown option is named as such instead of taking the next argument as its value.
constexpr std::string_view kValueOptions[] = {"--chip",
                                              "--form",
                                              "--vid",
                                              "--pid",
                                              "--bcd",
                                              "--sub",
                                              "--bld-bcd",
                                              "--bld-version",
                                              "--size",
                                              "--seed",
                                              "--sign",
                                              "--ext-version",
                                              "--code-version",
                                              "--update-enable",
                                              "--privacy",
                                              "--privacy-version",
                                              "--protected-version",
                                              "--manufacturer",
                                              "--product",
                                              "--serial",
                                              "-o",
                                              "--output"};

}  // namespace

std::string parseMkimageArguments(int argc, char** argv, MkimageOptions& out) {
  bool haveChip = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Returns at once, so later arguments are never checked and the --chip and -o requirements do
    // not apply.
    if (arg == "-h" || arg == "--help") {
      out.help = true;
      return {};
    }
    if (arg == "--encrypt") {
      out.encrypt = true;
      continue;
    }
    if (arg == "--accepted") {
      out.request.acceptedEntry = true;
      continue;
    }
    if (arg == "--otp-burnt") {
      out.otpBurnt = true;
      continue;
    }
    // Checked before any value is taken, so a mistyped flag is reported as unknown instead of
    // swallowing the next argument.
    if (std::find(std::begin(kValueOptions), std::end(kValueOptions), arg) ==
        std::end(kValueOptions)) {
      return "unknown option " + std::string(arg);
    }
    if (i + 1 >= argc) return "option " + std::string(arg) + " needs a value";
    // Moves i onto the value, so the loop resumes at the following option.
    std::string_view value = argv[++i];
    auto badValue = [&](const char* what) {
      return "option " + std::string(arg) + ": \"" + std::string(value) + "\" is not " + what;
    };
    ImageRequest& r = out.request;
    if (arg == "--chip") {
      auto v = parseDecimalOrHex(value);
      // Chip codes are limited to one byte, 0 to 255.
      if (!v || *v > 255) return badValue("a chip code");
      r.chipCode = static_cast<int>(*v);
      haveChip = true;
    } else if (arg == "--form") {
      r.form = value;
    } else if (arg == "--vid" || arg == "--pid" || arg == "--bcd" || arg == "--sub") {
      auto v = parseHex16(value);
      if (!v) return badValue("a 16-bit hexadecimal value");
      if (arg == "--vid") r.vid = *v;
      if (arg == "--pid") r.pid = *v;
      if (arg == "--bcd") r.bcdDevice = *v;
      if (arg == "--sub") r.subVersion = *v;
    } else if (arg == "--bld-bcd") {
      auto v = parseHex16(value);
      if (!v) return badValue("a 16-bit hexadecimal value");
      r.bootloaderBcd = *v;
    } else if (arg == "--bld-version") {
      // Splits at the first colon into two hex words, so "2017:0816" becomes 0x20170816. Without a
      // colon both halves stay nullopt and the same error is returned.
      size_t colon = value.find(':');
      auto high =
          colon == std::string_view::npos ? std::nullopt : parseHex16(value.substr(0, colon));
      auto low =
          colon == std::string_view::npos ? std::nullopt : parseHex16(value.substr(colon + 1));
      if (!high || !low) return badValue("two 16-bit hexadecimal words HIGH:LOW");
      r.bootloaderVersion = uint32_t{*high} << 16 | *low;
    } else if (arg == "--size") {
      auto v = parseDecimalOrHex(value);
      if (!v) return badValue("a size in bytes");
      r.size = *v;
    } else if (arg == "--seed") {
      auto v = parseDecimalOrHex(value);
      if (!v) return badValue("a number");
      r.seed = *v;
    } else if (arg == "--sign") {
      r.signKey = std::string(value);
    } else if (arg == "--ext-version") {
      auto v = parseDecimalOrHex(value);
      if (!v) return badValue("a number");
      r.extVersion = *v;
    } else if (arg == "--code-version" || arg == "--update-enable" || arg == "--privacy" ||
               arg == "--privacy-version") {
      auto v = parseDecimalOrHex(value);
      if (!v) return badValue(arg == "--privacy" ? "an address" : "a number");
      if (arg == "--code-version") r.codeVersion = *v;
      if (arg == "--update-enable") r.updateEnable = *v;
      if (arg == "--privacy") r.privacyTable = *v;
      if (arg == "--privacy-version") r.privacyVersion = *v;
    } else if (arg == "--protected-version") {
      auto v = parseDecimalOrHex(value);
      if (!v || *v > 0xFF) return badValue("a version from 0 to 255");
      r.protectedVersion = static_cast<uint8_t>(*v);
    } else if (arg == "--manufacturer") {
      r.manufacturer = value;
    } else if (arg == "--product") {
      r.product = value;
    } else if (arg == "--serial") {
      r.serial = value;
    } else if (arg == "-o" || arg == "--output") {
      out.output = value;
    } else {
      return "unknown option " + std::string(arg);
    }
  }
  // Checked after the loop, so --chip and -o may appear anywhere on the line.
  if (!haveChip) return "--chip is required";
  if (out.output.empty()) return "-o FILE is required";
  return {};
}

}  // namespace imagegen
