// tarnwick-mkimage: writes a synthetic firmware image for one controller generation.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "tools/imagegen/mkimage_options.h"

namespace {

// Exit codes: 0 on success, 1 when the build, envelope, OTP burn or write is refused, and 2 for a
// usage error.
constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;
constexpr int kOtpChipCode = 114;
// Byte offset of the OTP word numbered kDwTable; main reads this cell to tell whether the burn was
// recorded.
constexpr size_t kFirstDwEntry = size_t{devsim::otp::kDwTable} * devsim::otp::kWordBytes;

constexpr const char* kUsage =
    "Usage: tarnwick-mkimage --chip CODE [--form NAME] [--vid HEX] [--pid HEX] [--bcd HEX]\n"
    "                        [--sub HEX] [--size BYTES] [--manufacturer TEXT] [--product TEXT]\n"
    "                        [--serial TEXT] [--seed N] [--sign KEY] [--ext-version N]\n"
    "                        [--accepted] [--code-version N] [--update-enable N]\n"
    "                        [--privacy BYTES] [--privacy-version N] [--protected-version N]\n"
    "                        [--bld-version HEX:HEX] [--bld-bcd HEX]\n"
    "                        [--encrypt] [--otp-burnt] -o FILE\n"
    "  CODE   chip code 101 to 115\n"
    "  NAME   the generation's image form (default: its first; a wrong name lists them)\n"
    "  HEX    hexadecimal, with or without 0x\n"
    "  BYTES  decimal, or hexadecimal with 0x\n"
    "  --sign KEY         chip 113: sign the code with KEY (the bench's sign_key)\n"
    "  --ext-version N    chip 113 forms boot and ext: the boot header's extension version\n"
    "  --accepted         chip 113 form boot: entry 0's hash in place (a camera's flash)\n"
    "  --code-version N   chip 113: the code version (default the sub-version)\n"
    "  --update-enable N  chip 113 forms boot and ext: every entry's update enable (0 locks)\n"
    "  --privacy BYTES    chip 113 form boot: a privacy table from this address to the end\n"
    "  --privacy-version N  its version (default 1)\n"
    "  --protected-version N  chip 110 form prefix: the protected-code mark \"PRO\" and N\n"
    "  --bld-version, --bld-bcd  chip 108 form \"module\": the bootloader's version words\n"
    "             (high:low, default 2017:0816) and bcdDevice (default BEF1)\n"
    "  --encrypt  wrap the image in the encryption envelope\n"
    "  --otp-burnt  write chip 114 OTP cells (16 KiB) that hold the image as their first burn\n";

// Writes the image beside its final name and renames it into place, so that a failed write never
// leaves a half-written image under that name.
std::string writeImage(const std::string& path, const std::vector<uint8_t>& image) {
  // The temporary name takes a base::newGuidString value and sits in the same directory as path,
  // so the final rename replaces path in one step.
  std::string temp = path + ".tmp-" + base::newGuidString();
  int fd = base::createExclusiveFile(temp);
  if (fd < 0) return "cannot create " + temp + ": " + std::strerror(errno);
  size_t done = 0;
  int error = 0;
  // Loops over partial writes and retries on EINTR. A zero-byte write counts as an error, reported
  // as EIO when errno is unset.
  while (done < image.size()) {
    ssize_t n = ::write(fd, image.data() + done, image.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = errno ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // umask can only be read by setting it, so it is set to 0 and restored at once. The file then
  // gets the mode a plain create would give, for example 0644 under mask 022.
  mode_t mask = ::umask(0);
  ::umask(mask);
  if (!error && ::fchmod(fd, 0666 & ~mask) != 0) error = errno;
  // close runs even after an error, but only the first error is kept.
  if (::close(fd) != 0 && !error) error = errno;
  if (!error && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  // On any error the temporary file is removed, and path keeps whatever it held before.
  if (error) {
    ::unlink(temp.c_str());
    return "cannot write " + path + ": " + std::strerror(error);
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // --version counts only as the sole argument; anywhere else the parser reports it as an unknown
  // option.
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("tarnwick-mkimage %s\n", tarnwick::kVersion);
    return kExitOk;
  }
  imagegen::MkimageOptions options;
  if (std::string usage = imagegen::parseMkimageArguments(argc, argv, options); !usage.empty()) {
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
  // When both --encrypt and --otp-burnt are given, the enveloped image is what goes into the OTP
  // cells.
  if (options.encrypt) {
    built = imagegen::wrapInEnvelope(built.image);
    if (!built.ok()) {
      std::fprintf(stderr, "tarnwick-mkimage: %s\n", built.error.c_str());
      return kExitRefused;
    }
  }
  if (options.otpBurnt) {
    // This check comes after the build, so a request that cannot be built still fails with the
    // build error.
    if (options.request.chipCode != kOtpChipCode) {
      std::fprintf(stderr, "tarnwick-mkimage: --otp-burnt is for chip code %d\n", kOtpChipCode);
      return kExitRefused;
    }
    const std::vector<std::vector<uint8_t>> burns = {built.image};
    std::vector<uint8_t> cells = devsim::burntOtp(burns);
    // An erased 0xFF at the first DW entry means burntOtp did not record the burn, and that is
    // taken as the image being too large.
    if (cells[kFirstDwEntry] == 0xFF) {
      std::fprintf(stderr, "tarnwick-mkimage: %zu bytes do not fit one OTP burn\n",
                   built.image.size());
      return kExitRefused;
    }
    // From here the cells replace the image, so the summary line reports the cells' size.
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
