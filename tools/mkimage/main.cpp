// tarnwick-mkimage: writes a synthetic firmware image for one controller generation.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/paths.h"
#include "base/strings.h"
#include "tarnwick_version.h"
#include "devsim/otp_store.h"
#include "tools/imagegen/image_builder.h"
#include "tools/imagegen/image_envelope.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;
constexpr int kOtpChipCode = 114;
constexpr size_t kFirstDwEntry = size_t{devsim::otp::kDwTable} * devsim::otp::kWordBytes;

constexpr const char* kUsage =
    "Usage: tarnwick-mkimage --chip CODE [--form NAME] [--vid HEX] [--pid HEX] [--bcd HEX]\n"
    "                        [--sub HEX] [--size BYTES] [--manufacturer TEXT] [--product TEXT]\n"
    "                        [--serial TEXT] [--seed N] [--sign KEY] [--ext-version N]\n"
    "                        [--accepted] [--bld-version HEX:HEX] [--bld-bcd HEX]\n"
    "                        [--encrypt] [--otp-burnt] -o FILE\n"
    "  CODE   chip code 101 to 115\n"
    "  NAME   the generation's image form (default: its first; a wrong name lists them)\n"
    "  HEX    hexadecimal, with or without 0x\n"
    "  BYTES  decimal, or hexadecimal with 0x\n"
    "  --sign KEY         chip 113: sign the code with KEY (the bench's sign_key)\n"
    "  --ext-version N    chip 113 forms boot and ext: the boot header's extension version\n"
    "  --accepted         chip 113 form boot: entry 0's hash in place (a camera's flash)\n"
    "  --bld-version, --bld-bcd  chip 108 form \"module\": the bootloader's version words\n"
    "             (high:low, default 2017:0816) and bcdDevice (default BEF1)\n"
    "  --encrypt  wrap the image in the encryption envelope\n"
    "  --otp-burnt  write chip 114 OTP cells (16 KiB) that hold the image as their first burn\n";

// The options that take a value (the others are flags, handled before the value is read).
constexpr std::string_view kValueOptions[] = {
    "--chip",         "--form",        "--vid",    "--pid",  "--bcd",   "--sub",
    "--bld-bcd",      "--bld-version", "--size",   "--seed", "--sign",  "--ext-version",
    "--manufacturer", "--product",     "--serial", "-o",     "--output"};

struct Options {
  imagegen::ImageRequest request;
  std::string output;
  bool encrypt = false;
  bool otpBurnt = false;
  bool help = false;
};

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

std::optional<uint16_t> parseHex16(std::string_view s) {
  auto v = base::parseHexU32(s);
  if (!v || *v > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(*v);
}

// Parses the command line into `out`; on a usage error returns the message.
std::string parseArguments(int argc, char** argv, Options& out) {
  bool haveChip = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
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
    } else if (arg == "--otp-burnt") {
      out.otpBurnt = true;
      continue;
    }
    if (std::find(std::begin(kValueOptions), std::end(kValueOptions), arg) ==
        std::end(kValueOptions)) {
      return "unknown option " + std::string(arg);
    }
    if (i + 1 >= argc) return "option " + std::string(arg) + " needs a value";
    std::string_view value = argv[++i];
    auto badValue = [&](const char* what) {
      return "option " + std::string(arg) + ": \"" + std::string(value) + "\" is not " + what;
    };
    imagegen::ImageRequest& r = out.request;
    if (arg == "--chip") {
      auto v = parseDecimalOrHex(value);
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
  if (!haveChip) return "--chip is required";
  if (out.output.empty()) return "-o FILE is required";
  return {};
}

// Writes the image beside its final name and renames it into place, so that a failed write never
// leaves a half-written image under that name.
std::string writeImage(const std::string& path, const std::vector<uint8_t>& image) {
  std::string temp = path + ".tmp-" + base::newGuidString();
  int fd = base::createExclusiveFile(temp);
  if (fd < 0) return "cannot create " + temp + ": " + std::strerror(errno);
  size_t done = 0;
  int error = 0;
  while (done < image.size()) {
    ssize_t n = ::write(fd, image.data() + done, image.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = errno ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  mode_t mask = ::umask(0);
  ::umask(mask);
  if (!error && ::fchmod(fd, 0666 & ~mask) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (!error && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error) {
    ::unlink(temp.c_str());
    return "cannot write " + path + ": " + std::strerror(error);
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("tarnwick-mkimage %s\n", tarnwick::kVersion);
    return kExitOk;
  }
  Options options;
  if (std::string usage = parseArguments(argc, argv, options); !usage.empty()) {
    std::fprintf(stderr, "tarnwick-mkimage: %s\n%s", usage.c_str(), kUsage);
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  imagegen::BuildResult built = imagegen::buildImage(options.request);
  if (!built.ok()) {
    std::fprintf(stderr, "tarnwick-mkimage: %s\n", built.error.c_str());
    return kExitRefused;
  }
  if (options.encrypt) {
    built = imagegen::wrapInEnvelope(built.image);
    if (!built.ok()) {
      std::fprintf(stderr, "tarnwick-mkimage: %s\n", built.error.c_str());
      return kExitRefused;
    }
  }
  if (options.otpBurnt) {
    if (options.request.chipCode != kOtpChipCode) {
      std::fprintf(stderr, "tarnwick-mkimage: --otp-burnt is for chip code %d\n", kOtpChipCode);
      return kExitRefused;
    }
    const std::vector<std::vector<uint8_t>> burns = {built.image};
    std::vector<uint8_t> cells = devsim::burntOtp(burns);
    if (cells[kFirstDwEntry] == 0xFF) {
      std::fprintf(stderr, "tarnwick-mkimage: %zu bytes do not fit one OTP burn\n",
                   built.image.size());
      return kExitRefused;
    }
    built.image = std::move(cells);
  }
  if (std::string error = writeImage(options.output, built.image); !error.empty()) {
    std::fprintf(stderr, "tarnwick-mkimage: %s\n", error.c_str());
    return kExitRefused;
  }
  std::printf("%s: chip code %d, %zu bytes%s%s\n", options.output.c_str(), options.request.chipCode,
              built.image.size(), options.encrypt ? ", enveloped and encrypted" : "",
              options.otpBurnt ? ", OTP cells" : "");
  return kExitOk;
}
