/*
 * Loads firmware entries stored as resources of a package executable: entry k has name, length,
 * image and digest resources, all with id kEntryIdBase + k. LoadPackageResource reads one resource
 * into a 0xFF-padded buffer and decrypts it in place when asked. LoadPackageEntry builds a
 * RunFirmware from the length, image and digest, checking the length against the image and its
 * chip code, and VerifyEntryDigest compares a computed digest with the decrypted stored one.
 * EnumeratePackage must run first, since every lookup goes through the store it opens. Messages go
 * to the output callback, else to stdout.
 */
#include "package/package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "base/bytes.h"
#include "base/strings.h"
#include "package/package_cipher.h"
#include "package/package_image.h"
#include "package/package_writer.h"

namespace app {

using editor::kTypeBin;
using editor::kTypeDigest;
using editor::kTypeLen;
using editor::kTypeName;
using editor::kTypeRcdata;

FirmwarePackage::FirmwarePackage(std::string executablePath, Output output)
    : path_(std::move(executablePath)), output_(std::move(output)) {}

// Without a callback, text is flushed at once so it stays in order with other output on stdout.
void FirmwarePackage::say(std::string_view text) const {
  if (output_) {
    output_(text);
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
}

// The count of name resources is taken as the entry count; the target words are cleared until
// LoadTargetDeviceList runs again.
int FirmwarePackage::EnumeratePackage() {
  store_ = sys::ResourceStore::open(path_, kKeepInFileFrom);
  targetWords_.clear();
  return static_cast<int>(store_.names(kTypeName).size());
}

bool FirmwarePackage::LoadPackageResource(const sys::ResourceType& type, uint16_t id, bool decrypt,
                                          PackageBuffer& out) const {
  const sys::Resource* r = store_.find(type, id);
  const size_t size = r != nullptr ? sys::ResourceStore::sizeOf(*r) : 0;
  // A missing resource and an empty one both answer false, without a message.
  if (size == 0) return false;
  // One buffer: the stored bytes, decrypted in place where asked (the cipher works on whole
  // blocks; the last one is completed from the 0xFF after the resource).
  out.bytes.clear();
  out.size = 0;
  std::vector<uint8_t> work(size + kLoadSlack, 0xFF);
  if (!store_.read(*r, work.data())) {
    say("Firmware read fail.\n");
    return false;
  }
  if (decrypt) {
    if (!editor::packageDecrypt(work.data(), size, work.data())) {
      say("Firmware decription fail.\n");
      return false;
    }
    // The slack is reset to 0xFF after decryption, so whatever the cipher wrote past the
    // resource's size does not reach callers.
    std::fill(work.begin() + static_cast<ptrdiff_t>(size), work.end(), 0xFF);
  }
  out.bytes = std::move(work);
  out.size = size;
  return true;
}

EntryLoad FirmwarePackage::LoadPackageEntry(unsigned k, RunFirmware& out) const {
  if (k >= editor::kMaxEntries) return {false, kResultEntryLoadFail, "Load binary length fail\r\n"};
  const auto id = static_cast<uint16_t>(editor::kEntryIdBase + k);
  PackageBuffer len;
  if (!LoadPackageResource(kTypeLen, id, false, len))
    return {false, kResultEntryLoadFail, "Load binary length fail\r\n"};
  // A one-byte length resource fails with an empty message, unlike a missing one.
  if (len.size <= 1) return {false, kResultEntryLoadFail, ""};
  // A "LEN" shorter than four bytes reads the 0xFF fill after it; the bounds check below
  // refuses the length that makes.
  const uint32_t length = *base::ByteView(len.bytes.data(), len.bytes.size()).be32(0);

  const sys::Resource* stored = store_.find(kTypeBin, id);
  const size_t storedSize = stored != nullptr ? sys::ResourceStore::sizeOf(*stored) : 0;
  if (storedSize == 0) return {false, kResultEntryLoadFail, "Load binary fail\r\n"};
  if (storedSize <= 1) return {false, kResultEntryLoadFail, ""};
  PackageBuffer bin;
  if (!LoadPackageResource(kTypeBin, id, true, bin))
    return {false, kResultEntryLoadFail, "Load binary fail\r\n"};
  // A length beyond the stored image would make every later step read past the firmware.
  if (length > bin.size) return {false, kResultEntryLoadFail, "Load binary length fail\r\n"};

  PackageBuffer digest;
  if (!LoadPackageResource(kTypeDigest, id, false, digest))
    return {false, kResultEntryDigestLoadFail, "Load binary slf fail\r\n"};
  if (digest.size <= 1) return {false, kResultEntryDigestLoadFail, ""};

  // An empty image, or one the library's layout routines do not recognise, is not accepted.
  int chipType = 0;
  // When packageImageChipCode gives no answer, chipType stays 0 and the image is accepted; only a
  // length of 0 or 1 or the unrecognised code refuses it.
  bool refused = length <= 1;
  if (!refused) {
    if (auto code = packageImageChipCode(std::span<const uint8_t>(bin.bytes.data(), length))) {
      chipType = *code;
      refused = chipType == kChipCodeUnrecognised;
    }
  }
  if (refused) return {false, kResultEntryLoadFail, "Unknown firmware\r\n"};

  // 0xFF after the firmware's length, as erased flash beyond the image reads.
  std::fill(bin.bytes.begin() + static_cast<ptrdiff_t>(length), bin.bytes.end(), 0xFF);
  out.buffer = std::move(bin.bytes);
  out.length = length;
  // Only the digest's stored size is copied, not its 0xFF slack.
  out.digest.assign(digest.bytes.begin(),
                    digest.bytes.begin() + static_cast<ptrdiff_t>(digest.size));
  out.chipType = chipType;
  return {true, 0, ""};
}

void FirmwarePackage::LoadTargetDeviceList() {
  targetWords_.clear();
  PackageBuffer list;
  if (!LoadPackageResource(kTypeRcdata, editor::kTargetListId, true, list)) return;
  if (list.size <= editor::kTargetListHeaderSize ||
      std::memcmp(list.bytes.data(), editor::kTargetListMark, 8) != 0)
    return;
  const base::ByteView view(list.bytes.data(), list.size);
  // The word count is bounded by the list's capacity and by the words actually stored.
  size_t words = *view.le16(8);
  // Example: a stored count of 500 with 20 bytes after the header gives 10 words, provided
  // kMaxTargetWords is at least 10.
  words = std::min({words, kMaxTargetWords, (list.size - editor::kTargetListHeaderSize) / 2});
  for (size_t i = 0; i < words; ++i)
    targetWords_.push_back(*view.le16(editor::kTargetListHeaderSize + 2 * i));
}

// The name is returned as its raw bytes; entryLabel makes it usable as a folder name.
std::string FirmwarePackage::entryName(unsigned k) const {
  if (k >= editor::kMaxEntries) return {};
  const sys::Resource* r = store_.find(kTypeName, static_cast<uint16_t>(editor::kEntryIdBase + k));
  if (r == nullptr) return {};
  std::string name(sys::ResourceStore::sizeOf(*r), '\0');
  if (!store_.read(*r, reinterpret_cast<uint8_t*>(name.data()))) return {};
  return name;
}

int VerifyEntryDigest(const uint8_t* firmware, size_t length, const uint8_t* digest,
                      size_t digestSize) {
  // -1 for any failure or a mismatch, 0 for a match.
  if (firmware == nullptr || digest == nullptr || digestSize == 0) return -1;
  editor::Digest computed{};
  if (!editor::packageDigest(std::span<const uint8_t>(firmware, length), computed)) return -1;
  // The stored digest is decrypted over whole blocks into an area filled with 0xFF.
  std::vector<uint8_t> padded(digest, digest + digestSize);
  padded.resize(editor::paddedLength(digestSize), 0xFF);
  // plain holds at least kDigestSize bytes, so the comparison stays inside it even when the stored
  // digest is shorter.
  std::vector<uint8_t> plain(std::max(padded.size(), editor::kDigestSize), 0xFF);
  if (!editor::packageDecrypt(padded.data(), digestSize, plain.data())) return -1;
  return std::memcmp(computed.data(), plain.data(), editor::kDigestSize) == 0 ? 0 : -1;
}

// Example: entry 3 named "a/b\n" gives "3_a_b_", one path component with no separators or control
// characters.
std::string entryLabel(unsigned k, std::string_view name) {
  std::string label = std::to_string(k) + "_";
  for (char ch : name) {
    const auto u = static_cast<unsigned char>(ch);
    label += (ch == '/' || ch == '\\' || u < 0x20 || u == 0x7F) ? '_' : ch;
  }
  return label;
}

namespace {

// Writes the image to <label>/sf.bin under the current folder. The label is one path
// component (entryLabel), and neither the folder nor the file is followed through a link.
void dumpImage(const std::string& label, const PackageBuffer& bin) {
  ::mkdir(label.c_str(), 0755);
  // mkdir's answer is ignored; opening with O_DIRECTORY and O_NOFOLLOW refuses anything but a real
  // folder at the label.
  const int dir = ::open(label.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return;
  const int fd =
      ::openat(dir, "sf.bin", O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  ::close(dir);
  if (fd < 0) return;
  size_t done = 0;
  // Short writes are continued; a failed write stops without a message, leaving the file cut
  // short.
  while (done < bin.size) {
    const ssize_t w = ::write(fd, bin.bytes.data() + done, bin.size - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  ::close(fd);
}

}  // namespace

std::string DescribePackageEntry(const FirmwarePackage& package, unsigned k, bool dump) {
  if (k >= editor::kMaxEntries) return "Invalid buffer size.\r\n";
  const auto id = static_cast<uint16_t>(editor::kEntryIdBase + k);
  PackageBuffer bin;
  if (!package.LoadPackageResource(kTypeBin, id, true, bin) || bin.size == 0)
    return "Invalid buffer size.\r\n";

  const std::string label = entryLabel(k, package.entryName(k));
  std::string report;
  // A one-byte image gets no identity, only "N/A".
  if (bin.size == 1) {
    report = base::format("information of \"%s\" is N/A\r\n", label.c_str());
  } else {
    const ImageIdentity info =
        packageImageIdentity(std::span<const uint8_t>(bin.bytes.data(), bin.size))
            .value_or(ImageIdentity{});
    report = base::format(
        "information of \"%s\"\r\n\tVID: 0x%04X, PID: 0x%04X, BCD: 0x%04X, SUB: 0x%04X\r\n",
        label.c_str(), info.vid, info.pid, info.bcd, info.sub);
  }
  report += "Binary buffer: \r\n\t";
  for (size_t i = 0; i < 16; ++i) report += base::format("%02X ", bin.bytes[i]);
  if (dump) dumpImage(label, bin);
  report += "...\r\n";

  PackageBuffer len;
  if (package.LoadPackageResource(kTypeLen, id, false, len) && len.size != 0) {
    // Only an empty length resource is refused here, whereas LoadPackageEntry also refuses one of
    // a single byte.
    const uint32_t length = *base::ByteView(len.bytes.data(), len.bytes.size()).be32(0);
    report += base::format("Binary size: 0x%X \r\n\t...\r\n", length);
  } else {
    report += "Invalid buffer size..\r\n";
  }
  return report;
}

}  // namespace app
