// The executable's resource store. An ELF file has no resources, so they travel in a container
// appended to the executable (the program loader ignores trailing bytes, so the file stays
// runnable). Resources follow the Windows model: a type (a name such as "BIN" or a number such as
// RT_RCDATA 10), a numeric id, a language and the bytes.
//
// Reading takes a snapshot of the container; writing follows the begin / update / end pattern and
// commits by writing a complete new file beside the old one and renaming it over, so the file on
// disk is always either the old or the new one, never a half-written mix.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_io.h"

namespace sys {

inline constexpr uint16_t kRtString = 6;
inline constexpr uint16_t kRtRcdata = 10;
inline constexpr uint16_t kLanguageNeutral = 1024;  // the language every package resource uses

// A resource type: a name (kept in upper case, as the platform compares names) or a number.
class ResourceType {
 public:
  ResourceType() = default;
  static ResourceType number(uint16_t n);
  static ResourceType named(std::string_view name);
  // "BIN" -> named, "10" or "#10" -> number. nullopt for an empty or over-long text.
  static std::optional<ResourceType> parse(std::string_view text);

  bool isNamed() const { return !name_.empty(); }
  const std::string& name() const { return name_; }
  uint16_t id() const { return number_; }
  std::string text() const;  // "BIN" or "#10"

  bool operator==(const ResourceType& other) const = default;

 private:
  std::string name_;
  uint16_t number_ = 0;
};

struct Resource {
  ResourceType type;
  uint16_t id = 0;
  uint16_t language = 0;
  std::vector<uint8_t> data;
  // A resource the store left in the file (see ResourceStore::open): where its bytes are in the
  // file and how many; `data` is then empty and ResourceStore::read gives them.
  struct InFile {
    uint64_t offset = 0;
    uint32_t size = 0;
  };
  std::optional<InFile> inFile;
};

enum class StoreStatus {
  kOk,
  kCannotOpen,   // the file cannot be opened or read
  kDamaged,      // a container is there but its index, sizes or checksum are wrong
  kTruncated,    // a container starts but its end is missing
  kWriteFailed,  // the new file could not be written or renamed into place
  kNotStarted,   // an update used without a successful begin
};
const char* storeStatusText(StoreStatus status);

class ResourceStore {
 public:
  // Reads the resources of a file. A file without a container is a valid, empty store. The
  // whole container is checked (its checksum) either way; resources of at least keepInFileFrom
  // bytes are left in the file, which the store keeps open, and read when asked (a firmware
  // image is then held once, by whoever reads it, instead of twice).
  static ResourceStore open(const std::string& path, uint32_t keepInFileFrom = UINT32_MAX);

  StoreStatus status() const { return status_; }
  bool ok() const { return status_ == StoreStatus::kOk; }
  const std::string& message() const { return message_; }

  // The resource of a type and id in any language (language 1024 first, else the lowest).
  const Resource* find(const ResourceType& type, uint16_t id) const;
  const Resource* find(const ResourceType& type, uint16_t id, uint16_t language) const;
  // The distinct types and the distinct ids of one type, in ascending order.
  std::vector<ResourceType> types() const;
  std::vector<uint16_t> names(const ResourceType& type) const;
  const std::vector<Resource>& resources() const { return resources_; }

  // Bytes of the file before the container (the executable itself).
  uint64_t imageSize() const { return imageSize_; }

  // The size of a resource's bytes, held or left in the file.
  static size_t sizeOf(const Resource& r) { return r.inFile ? r.inFile->size : r.data.size(); }
  // Copies the resource's sizeOf(r) bytes to out; false when the file cannot be read.
  bool read(const Resource& r, uint8_t* out) const;

 private:
  friend class ResourceUpdate;
  static ResourceStore failure(StoreStatus status, std::string message);
  std::shared_ptr<base::UniqueFd> file_;  // open while resources are left in it
  StoreStatus status_ = StoreStatus::kOk;
  std::string message_;
  std::vector<Resource> resources_;  // sorted by type, id, language
  uint64_t imageSize_ = 0;
};

// A pending change of a file's resources.
class ResourceUpdate {
 public:
  // Starts an update. With deleteExisting false the file's resources are kept and the update
  // changes them; a damaged container refuses the update rather than losing its resources.
  static ResourceUpdate begin(const std::string& path, bool deleteExisting);

  bool ok() const { return status_ == StoreStatus::kOk; }
  StoreStatus status() const { return status_; }
  const std::string& message() const { return message_; }

  // Adds or replaces one resource; empty data deletes it. False when the update did not begin.
  bool update(const ResourceType& type, uint16_t id, uint16_t language,
              std::span<const uint8_t> data);
  // Commits (or discards) the update. Committing writes the new file and renames it over the old
  // one, keeping the old file's permissions.
  StoreStatus end(bool discard);

 private:
  std::string path_;
  StoreStatus status_ = StoreStatus::kNotStarted;
  std::string message_;
  ResourceStore store_;
};

// The container bytes for a set of resources (sorted as stored). Exposed for tests of damage.
std::vector<uint8_t> encodeContainer(const std::vector<Resource>& resources);

// CRC-32 (IEEE 802.3) of a byte range.
uint32_t crc32(std::span<const uint8_t> bytes);

}  // namespace sys
