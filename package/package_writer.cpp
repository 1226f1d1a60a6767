/*
 * Writes package resources into the editor's copy of the executable: each store builds a buffer,
 * pads and optionally encrypts it in whole 16-byte blocks, then commits a one-resource update.
 * StoreEntry reads the firmware file once, digests it, and writes BIN, LEN, NAME and SLFALL in
 * that order, each through withRetry, stopping at the first step that fails twice. StoreTitle
 * rewrites one string-table block around the title, while the target list and the settings are
 * stored as encrypted RCDATA.
 */
#include "package/package_writer.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "base/bytes.h"
#include "base/clock.h"
#include "base/debug_output.h"
#include "base/strings.h"
#include "package/package_cipher.h"
#include "sys/resource_store_strings.h"

namespace editor {
namespace {

// Leaves room well past the padded length, so whole-block encryption of the data never runs beyond
// the buffer.
constexpr size_t kWriteSlack = 0x10000;  // write buffers are this much larger than their data
constexpr uint32_t kRetryWaitMs = 300;

bool readWholeFile(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Takes every byte of the file; a failed open gives false, and an empty file gives an empty
  // vector and true.
  out.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

}  // namespace

std::vector<uint8_t> encodeTargetList(std::span<const TargetIdentity> targets) {
  // At most 500 identities are kept, and the count word is two per identity, so three targets give
  // a 22-byte record whose count word is 6.
  const size_t count = std::min(targets.size(), kMaxTargetIdentities);
  std::vector<uint8_t> out(kTargetListHeaderSize + 4 * count);
  std::memcpy(out.data(), kTargetListMark, 8);
  base::putLe16(out.data() + 8, static_cast<uint16_t>(2 * count));
  for (size_t i = 0; i < count; ++i) {
    base::putLe16(out.data() + kTargetListHeaderSize + 4 * i, targets[i].vid);
    base::putLe16(out.data() + kTargetListHeaderSize + 4 * i + 2, targets[i].pid);
  }
  return out;
}

PackageWriter::PackageWriter(std::string copyPath, Output output)
    : copyPath_(std::move(copyPath)), output_(std::move(output)) {}

void PackageWriter::say(std::string_view text) const {
  if (output_) {
    output_(text);
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
}

// Each call opens, updates and ends its own update, so every store that succeeded is already in
// the copy when the next one begins.
bool PackageWriter::commit(const sys::ResourceType& type, uint16_t id, uint16_t language,
                           std::span<const uint8_t> data) {
  auto update = sys::ResourceUpdate::begin(copyPath_, false);
  if (!update.ok()) {
    say(base::format("Could not open %s for writing.\n", copyPath_.c_str()));
    return false;
  }
  if (!update.update(type, id, language, data)) {
    update.end(true);
    say("Update resource fail.");
    return false;
  }
  if (update.end(false) != sys::StoreStatus::kOk) {
    say("Could not write changes to file.");
    return false;
  }
  return true;
}

// `padded` holds the data followed by its padding (at least paddedLength(length) bytes).
bool PackageWriter::storeBytes(std::vector<uint8_t> padded, size_t length,
                               const sys::ResourceType& type, uint16_t id, bool encrypt,
                               const char* encryptFailMessage) {
  // Unencrypted data is stored at exactly `length` bytes, so any padding is stored only if the
  // caller counted it in `length`.
  if (!encrypt) {
    return commit(type, id, sys::kLanguageNeutral, std::span<const uint8_t>(padded.data(), length));
  }
  // Encryption covers whole blocks: a 5-byte input is encrypted as 16 bytes, so the padding after
  // the data is stored too.
  const size_t stored = paddedLength(length);
  // The output buffer has the input's size, so both hold the paddedLength bytes the cipher needs.
  std::vector<uint8_t> cipher(padded.size(), 0xFF);
  if (!packageEncrypt(padded.data(), stored, cipher.data())) {
    if (encryptFailMessage) say(encryptFailMessage);
    return false;
  }
  return commit(type, id, sys::kLanguageNeutral, std::span<const uint8_t>(cipher.data(), stored));
}

bool PackageWriter::WriteResourceBytes(const uint8_t* data, size_t length,
                                       const sys::ResourceType& type, uint16_t id, bool encrypt) {
  // A null pointer is accepted only with zero length.
  if (data == nullptr && length != 0) return false;
  // Byte data is padded with zeros up to the cipher's block size.
  std::vector<uint8_t> padded(length + kWriteSlack, 0xFF);
  // Zeros fill only up to the block boundary: with length 5, bytes 5 to 15 become 0 and the slack
  // beyond stays 0xFF.
  std::fill(padded.begin() + static_cast<ptrdiff_t>(length),
            padded.begin() + static_cast<ptrdiff_t>(paddedLength(length)), 0);
  if (length) std::memcpy(padded.data(), data, length);
  return storeBytes(std::move(padded), length, type, id, encrypt, nullptr);
}

bool PackageWriter::WriteResourceFromFile(const std::string& sourcePath,
                                          const sys::ResourceType& type, uint16_t id,
                                          bool encrypt) {
  std::vector<uint8_t> content;
  if (!readWholeFile(sourcePath, content)) {
    say(base::format("Cannot open : \r\n  %s\r\n", sourcePath.c_str()));
    return false;
  }
  // File data is padded with 0xFF, and the stored length is always the padded one.
  const size_t stored = paddedLength(content.size());
  content.resize(content.size() + kWriteSlack, 0xFF);
  if (!encrypt) content.resize(stored);
  return storeBytes(std::move(content), stored, type, id, encrypt, "Firmware encryption fail.\n");
}

// At most two attempts, 300 ms apart; the retry text goes to the debug output, not to the writer's
// output.
bool PackageWriter::withRetry(const std::function<bool()>& write, const char* retryText) {
  if (write()) return true;
  base::debugOutput(retryText);
  base::clock().sleepMs(kRetryWaitMs);
  return write();
}

StoreOutcome PackageWriter::StoreEntry(unsigned k, const std::string& firmwarePath,
                                       const std::string& entryName) {
  // An index past the last entry fails before any file is read, which keeps the ids within 1000 to
  // 1999.
  if (k >= kMaxEntries) return {false, "Update Firmware fail"};
  const auto id = static_cast<uint16_t>(kEntryIdBase + k);
  std::vector<uint8_t> image;
  if (!readWholeFile(firmwarePath, image)) {
    say(base::format("Cannot open : \r\n  %s\r\n", firmwarePath.c_str()));
    return {false, "Update Firmware fail"};
  }
  Digest digest{};
  // An oversized image is reported as an encryption failure, the same message a failed digest
  // gives.
  if (image.size() > UINT32_MAX || !packageDigest(image, digest)) {
    say("Firmware encryption fail.\n");
    return {false, "Update Firmware fail"};
  }
  const size_t length = image.size();

  // The image, padded with 0xFF to whole blocks, encrypted.
  auto storeImage = [&] {
    // Each attempt copies the image afresh, because storeBytes takes its buffer by value and a
    // retry needs the original bytes.
    std::vector<uint8_t> padded(image);
    padded.resize(length + kWriteSlack, 0xFF);
    return storeBytes(std::move(padded), paddedLength(length), kTypeBin, id, true,
                      "Firmware encryption fail.\n");
  };
  if (!withRetry(storeImage, "retry.")) return {false, "Update Firmware fail"};

  uint8_t len[4];
  // LEN holds the unpadded length as 4 big-endian bytes, stored unencrypted; a 20-byte image gives
  // 00 00 00 14.
  base::putBe32(len, static_cast<uint32_t>(length));
  if (!withRetry([&] { return WriteResourceBytes(len, 4, kTypeLen, id, false); }, "retry."))
    return {false, "Update Firmware length fail"};

  auto storeName = [&] {
    return WriteResourceBytes(reinterpret_cast<const uint8_t*>(entryName.data()), entryName.size(),
                              kTypeName, id, false);
  };
  if (!withRetry(storeName, "retry.")) return {false, "Update project namefail"};

  // The 32-byte digest fills exactly two blocks, so its encryption adds no padding bytes.
  auto storeDigest = [&] {
    return WriteResourceBytes(digest.data(), digest.size(), kTypeDigest, id, true);
  };
  if (!withRetry(storeDigest, "retry...")) return {false, "Update shaall fail"};
  return {true, ""};
}

bool PackageWriter::StoreTargetDeviceList(std::span<const TargetIdentity> targets) {
  const std::vector<uint8_t> data = encodeTargetList(targets);
  // The record's 10-byte header plus 4 bytes per identity is zero-padded to whole blocks and
  // encrypted.
  return WriteResourceBytes(data.data(), data.size(), kTypeRcdata, kTargetListId, true);
}

bool PackageWriter::StoreEmbeddedSettings(std::string_view text) {
  return WriteResourceBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), kTypeRcdata,
                            kSettingsId, true);
}

bool PackageWriter::StoreTitle(std::u16string_view title, uint16_t language) {
  const uint16_t blockId = sys::stringBlockId(kTitleStringId);
  const uint16_t index = sys::stringIndexInBlock(kTitleStringId);
  // The length prefix is a single 16-bit word, so titles are cut at 65535 UTF-16 units.
  const size_t chars = std::min<size_t>(title.size(), 0xFFFF);
  std::vector<uint8_t> encoded(2 + 2 * chars);
  base::putLe16(encoded.data(), static_cast<uint16_t>(chars));
  for (size_t i = 0; i < chars; ++i) base::putLe16(encoded.data() + 2 + 2 * i, title[i]);

  std::vector<uint8_t> block;
  const auto store = sys::ResourceStore::open(copyPath_);
  const sys::Resource* old = store.ok() ? store.find(kTypeString, blockId, language) : nullptr;
  // A block of 32 bytes or less, or one where the title's slot cannot be located, is replaced
  // rather than edited.
  const auto span =
      old && old->data.size() > 32 ? sys::locateString(old->data, index) : std::nullopt;
  if (span) {
    // Keep the strings around the title exactly as they are.
    block.assign(old->data.begin(), old->data.begin() + static_cast<ptrdiff_t>(span->begin));
    block.insert(block.end(), encoded.begin(), encoded.end());
    block.insert(block.end(), old->data.begin() + static_cast<ptrdiff_t>(span->end),
                 old->data.end());
  } else {
    // A block of empty strings, or one too short to hold the title's place: a new block with
    // the title alone.
    block.assign(2 * index, 0);
    block.insert(block.end(), encoded.begin(), encoded.end());
    block.resize(block.size() + 2 * (sys::kStringsPerBlock - index - 1), 0);
  }
  return commit(kTypeString, blockId, language, block);
}

}  // namespace editor
