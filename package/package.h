// The firmware package carried in an executable's resources: firmware entries ("NAME", "BIN",
// "LEN" and "SLFALL" under ids 1000 + k), the target list (RT_RCDATA 158) and the embedded
// settings (RT_RCDATA 169). The operator path reads the running executable; the editor reads its
// copy. Reading never changes the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/resource_store.h"

namespace app {

// Loaded resources are followed by this many 0xFF bytes in their buffer, so that reads of whole
// flash sectors past an image's end see erased flash.
inline constexpr size_t kLoadSlack = 0x6000;
// Resources this large (firmware images) stay in the executable until they are loaded, so that
// a run holds its image once.
inline constexpr uint32_t kKeepInFileFrom = 64 * 1024;
inline constexpr size_t kMaxTargetWords = 1000;

// Result codes of a failed entry load.
inline constexpr int kResultEntryLoadFail = 9;
inline constexpr int kResultEntryDigestLoadFail = 10;

// A loaded resource: `bytes` holds size + kLoadSlack bytes, 0xFF from `size` on.
struct PackageBuffer {
  std::vector<uint8_t> bytes;
  size_t size = 0;
};

// The run firmware buffer of the selected entry.
struct RunFirmware {
  std::vector<uint8_t> buffer;  // the decrypted "BIN", 0xFF after the firmware's length
  uint32_t length = 0;          // from "LEN"
  std::vector<uint8_t> digest;  // "SLFALL" as stored (still encrypted)
  int chipType = 0;             // image chip code; 0 when not determined
};

struct EntryLoad {
  bool ok = false;
  int result = 0;   // 9 or 10 on failure
  std::string log;  // the message to log, "" when the failure has none
};

class FirmwarePackage {
 public:
  using Output = std::function<void(std::string_view)>;

  // Output receives the loader's console messages (the standard output by default).
  explicit FirmwarePackage(std::string executablePath, Output output = {});

  // Reads the executable's resources afresh and counts the "NAME" resources; clears the
  // target list. A damaged container counts as no entries (status() tells why).
  int EnumeratePackage();
  sys::StoreStatus status() const { return store_.status(); }
  const std::string& statusMessage() const { return store_.message(); }
  // The resources read by the last EnumeratePackage (what a package signature covers).
  const sys::ResourceStore& store() const { return store_; }
  const std::string& executablePath() const { return path_; }

  // Loads one resource, decrypted if asked, into `out` (replacing its buffer). False for a
  // missing or empty resource and for a failed decryption.
  bool LoadPackageResource(const sys::ResourceType& type, uint16_t id, bool decrypt,
                           PackageBuffer& out) const;
  // Loads entry k into the run firmware buffer.
  EntryLoad LoadPackageEntry(unsigned k, RunFirmware& out) const;

  // Fills the in-memory target list from RT_RCDATA 158; absent or malformed leaves it empty.
  void LoadTargetDeviceList();
  // The list as words: VID, PID, VID, PID, ...
  const std::vector<uint16_t>& targetWords() const { return targetWords_; }

  // The entry's "NAME" text ("" when missing).
  std::string entryName(unsigned k) const;

 private:
  void say(std::string_view text) const;

  std::string path_;
  Output output_;
  sys::ResourceStore store_;
  std::vector<uint16_t> targetWords_;
};

// 0 when the SHA-256 of the firmware's first `length` bytes equals the first 32 bytes of the
// decrypted digest resource; -1 otherwise.
int VerifyEntryDigest(const uint8_t* firmware, size_t length, const uint8_t* digest,
                      size_t digestSize);

// The editor's information report of entry k. With dump, the decrypted image is also written to
// "<k>_<name>/sf.bin" under the current folder; the folder name cannot leave that folder.
std::string DescribePackageEntry(const FirmwarePackage& package, unsigned k, bool dump);

// The folder name made from an entry index and name, with path separators and control
// characters replaced by "_".
std::string entryLabel(unsigned k, std::string_view name);

}  // namespace app
