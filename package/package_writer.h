// The package writer: stores firmware entries, the target list, the embedded settings and the
// window title as resources of the editor's copy of the executable. Every store commits its own
// resource update at once, so a later failing step leaves the earlier ones in the copy.
//
// Messages about failures go to the writer's output (the standard output unless a test replaces
// it); StoreEntry also answers the text the editor shows in its message box.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sys/resource_store.h"

namespace editor {

// Resource names and ids of a package.
inline constexpr uint16_t kEntryIdBase = 1000;
inline constexpr uint16_t kMaxEntries = 1000;
inline constexpr uint16_t kTargetListId = 158;
inline constexpr uint16_t kSettingsId = 169;
inline constexpr uint16_t kTitleStringId = 134;
inline constexpr char kTargetListMark[] = "01237788";
inline constexpr size_t kTargetListHeaderSize = 10;  // the mark and the word count
inline constexpr size_t kMaxTargetIdentities = 500;
inline const sys::ResourceType kTypeName = sys::ResourceType::named("NAME");
inline const sys::ResourceType kTypeBin = sys::ResourceType::named("BIN");
inline const sys::ResourceType kTypeLen = sys::ResourceType::named("LEN");
inline const sys::ResourceType kTypeDigest = sys::ResourceType::named("SLFALL");
inline const sys::ResourceType kTypeRcdata = sys::ResourceType::number(sys::kRtRcdata);
inline const sys::ResourceType kTypeString = sys::ResourceType::number(sys::kRtString);

struct TargetIdentity {
  uint16_t vid = 0;
  uint16_t pid = 0;
  bool operator==(const TargetIdentity&) const = default;
};

struct StoreOutcome {
  bool ok = false;
  std::string failMessage;  // for the editor's message box; empty on success
};

// The data of a target list as stored (before encryption).
std::vector<uint8_t> encodeTargetList(std::span<const TargetIdentity> targets);

class PackageWriter {
 public:
  using Output = std::function<void(std::string_view)>;

  // copyPath: the editor's copy of the executable. Output defaults to the standard output.
  explicit PackageWriter(std::string copyPath, Output output = {});

  bool WriteResourceBytes(const uint8_t* data, size_t length, const sys::ResourceType& type,
                          uint16_t id, bool encrypt);
  bool WriteResourceFromFile(const std::string& sourcePath, const sys::ResourceType& type,
                             uint16_t id, bool encrypt);

  // Stores a firmware file as entry k: its image ("BIN", encrypted), its length ("LEN"), the
  // entry name ("NAME") and the digest of the image ("SLFALL", encrypted). The file is read once,
  // so the four resources always describe the same bytes.
  StoreOutcome StoreEntry(unsigned k, const std::string& firmwarePath,
                          const std::string& entryName);
  bool StoreTargetDeviceList(std::span<const TargetIdentity> targets);
  bool StoreEmbeddedSettings(std::string_view text);
  // Sets string 134 in string-table block 9 of the given language, keeping the other strings.
  bool StoreTitle(std::u16string_view title, uint16_t language);

  const std::string& copyPath() const { return copyPath_; }

 private:
  bool commit(const sys::ResourceType& type, uint16_t id, uint16_t language,
              std::span<const uint8_t> data);
  bool storeBytes(std::vector<uint8_t> padded, size_t length, const sys::ResourceType& type,
                  uint16_t id, bool encrypt, const char* encryptFailMessage);
  bool withRetry(const std::function<bool()>& write, const char* retryText);
  void say(std::string_view text) const;

  std::string copyPath_;
  Output output_;
};

}  // namespace editor
