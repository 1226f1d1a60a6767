/*
 * Reads and rewrites a resource container appended after a file's program content. open finds the
 * trailer at the file's end and checks the version, sizes, header magic and CRC-32. It then parses
 * the index and loads each resource's bytes, or, above a size threshold, leaves them in the file
 * behind a shared descriptor that read uses later. ResourceUpdate opens such a store and edits its
 * sorted resource list in memory. At end it writes the untouched file prefix plus a newly encoded
 * container to a temporary file, which then replaces the target by rename.
 */
#include "sys/resource_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "base/bytes.h"
#include "base/file_io.h"
#include "base/paths.h"
#include "base/strings.h"
#include "sys/resource_store_elf.h"
#include "sys/resource_store_layout.h"

namespace sys {
namespace {

namespace c = container;


// Loops until all n bytes are in, retrying interrupted calls. End of file or an error before n
// bytes gives false. pread leaves the descriptor's position alone, so reads at different offsets
// can share one descriptor.
bool readAt(int fd, uint64_t off, uint8_t* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pread(fd, out + done, n - done, static_cast<off_t>(off + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}


// Numbered types sort before named ones (false < true), then by name, number, id and language.
// find, types and names rely on this order.
auto orderKey(const Resource& r) {
  return std::make_tuple(r.type.isNamed(), r.type.name(), r.type.id(), r.id, r.language);
}

bool lessResource(const Resource& a, const Resource& b) {
  return orderKey(a) < orderKey(b);
}

}  // namespace

// ---- ResourceType ---------------------------------------------------------------------------

ResourceType ResourceType::number(uint16_t n) {
  ResourceType t;
  t.number_ = n;
  return t;
}

ResourceType ResourceType::named(std::string_view name) {
  ResourceType t;
  t.name_ = base::toUpper(name);
  return t;
}

// Digits, with or without a leading '#', give a numbered type: "#5" and "5" both give number 5,
// while "70000" or more than five digits are refused. Anything else that does not start with '#'
// and fits the name length limit becomes a name, stored upper-cased. So "#abc" is refused.
std::optional<ResourceType> ResourceType::parse(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
  if (!digits.empty() &&
      std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
    if (digits.size() > 5) return std::nullopt;
    const unsigned long v = std::strtoul(std::string(digits).c_str(), nullptr, 10);
    if (v > 0xFFFF) return std::nullopt;
    return number(static_cast<uint16_t>(v));
  }
  if (text.empty() || text.size() > c::kMaxTypeNameLength || text.front() == '#')
    return std::nullopt;
  return named(text);
}

std::string ResourceType::text() const {
  // This is the form parse reads back: number 5 is written as "#5".
  return isNamed() ? name_ : "#" + std::to_string(number_);
}

const char* storeStatusText(StoreStatus status) {
  switch (status) {
    case StoreStatus::kOk: return "ok";
    case StoreStatus::kCannotOpen: return "cannot open the file";
    case StoreStatus::kDamaged: return "resource container damaged";
    case StoreStatus::kTruncated: return "resource container truncated";
    case StoreStatus::kWriteFailed: return "cannot write the file";
    case StoreStatus::kNotStarted: return "update not started";
  }
  return "unknown";
}

// ---- Encoding -------------------------------------------------------------------------------

namespace {

// The CRC-32 register after more bytes (the register starts at 0xFFFFFFFF and the result is its
// complement), so that a container can be checked in pieces.
uint32_t crc32Update(uint32_t crc, std::span<const uint8_t> bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t v = i;
      for (int k = 0; k < 8; ++k) v = (v & 1) ? 0xEDB88320u ^ (v >> 1) : v >> 1;
      t[i] = v;
    }
    return t;
  }();
  for (uint8_t b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc;
}

}  // namespace

uint32_t crc32(std::span<const uint8_t> bytes) {
  // fileChecksum uses crc32Update with the same start value and final complement. A container
  // checked in pieces therefore gets the same value as the encoder's checksum over one buffer.
  return crc32Update(0xFFFFFFFFu, bytes) ^ 0xFFFFFFFFu;
}

std::vector<uint8_t> encodeContainer(const std::vector<Resource>& resources) {
  // Layout: the header, then each resource's data back to back, then one index record per
  // resource, each followed by its type name, then the trailer. The checksum covers everything
  // before the trailer.
  std::vector<uint8_t> out(c::kHeaderSize, 0);
  std::memcpy(out.data() + c::kHeaderMagicOff, c::kHeaderMagic, sizeof c::kHeaderMagic);
  base::putLe32(out.data() + c::kHeaderVersionOff, c::kVersion);

  std::vector<uint32_t> offsets;
  for (const Resource& r : resources) {
    // Offsets count from the container's start, header included, so the first resource's data
    // begins at kHeaderSize.
    offsets.push_back(static_cast<uint32_t>(out.size()));
    out.insert(out.end(), r.data.begin(), r.data.end());
  }
  const uint32_t indexOffset = static_cast<uint32_t>(out.size());
  for (size_t i = 0; i < resources.size(); ++i) {
    const Resource& r = resources[i];
    uint8_t rec[c::kIndexRecordSize] = {};
    // A named type stores its name's length here and its bytes after the record, with 0 as the
    // number. A numbered type stores an empty name.
    rec[c::kIndexKindOff] = r.type.isNamed() ? c::kKindNamed : c::kKindNumber;
    base::putLe16(rec + c::kIndexNameLenOff, static_cast<uint16_t>(r.type.name().size()));
    base::putLe16(rec + c::kIndexTypeNumberOff, r.type.isNamed() ? 0 : r.type.id());
    base::putLe16(rec + c::kIndexIdOff, r.id);
    base::putLe16(rec + c::kIndexLanguageOff, r.language);
    base::putLe32(rec + c::kIndexDataOffsetOff, offsets[i]);
    base::putLe32(rec + c::kIndexDataSizeOff, static_cast<uint32_t>(r.data.size()));
    out.insert(out.end(), rec, rec + sizeof rec);
    out.insert(out.end(), r.type.name().begin(), r.type.name().end());
  }
  // The container size excludes the trailer; open uses it to find the container's start from the
  // file's end.
  const uint32_t containerSize = static_cast<uint32_t>(out.size());
  const uint32_t checksum = crc32(out);

  uint8_t trailer[c::kTrailerSize] = {};
  std::memcpy(trailer + c::kTrailerMagicOff, c::kTrailerMagic, sizeof c::kTrailerMagic);
  base::putLe32(trailer + c::kTrailerVersionOff, c::kVersion);
  base::putLe32(trailer + c::kTrailerCountOff, static_cast<uint32_t>(resources.size()));
  base::putLe32(trailer + c::kTrailerIndexOffsetOff, indexOffset);
  base::putLe32(trailer + c::kTrailerContainerSizeOff, containerSize);
  base::putLe32(trailer + c::kTrailerChecksumOff, checksum);
  out.insert(out.end(), trailer, trailer + sizeof trailer);
  return out;
}

// ---- Reading --------------------------------------------------------------------------------

namespace {

// True only when a whole header fits between off and the end of the file and its magic bytes
// match.
bool hasHeaderAt(int fd, uint64_t off, uint64_t fileSize) {
  if (off > fileSize || fileSize - off < c::kHeaderSize) return false;
  uint8_t magic[sizeof c::kHeaderMagic];
  return readAt(fd, off, magic, sizeof magic) &&
         std::memcmp(magic, c::kHeaderMagic, sizeof magic) == 0;
}

// A resource of the index and where its bytes are in the container.
struct IndexEntry {
  Resource resource;
  uint32_t dataOffset = 0;
  uint32_t dataSize = 0;
};

// Parses the index (the container's bytes from indexOffset to its end). Returns an error text or
// "" on success.
std::string parseIndex(base::ByteView index, uint32_t indexOffset, uint32_t count,
                       std::vector<IndexEntry>& out) {
  size_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // Each record is a fixed-size part followed by nameLen name bytes. The fixed part is
    // bounds-checked before its fields are dereferenced.
    if (!index.contains(at, c::kIndexRecordSize)) return "index record beyond the container";
    const uint8_t kind = *index.u8(at + c::kIndexKindOff);
    const uint16_t nameLen = *index.le16(at + c::kIndexNameLenOff);
    IndexEntry e;
    e.dataOffset = *index.le32(at + c::kIndexDataOffsetOff);
    e.dataSize = *index.le32(at + c::kIndexDataSizeOff);
    Resource& r = e.resource;
    r.id = *index.le16(at + c::kIndexIdOff);
    r.language = *index.le16(at + c::kIndexLanguageOff);
    if (kind == c::kKindNamed) {
      auto name = index.slice(at + c::kIndexRecordSize, nameLen);
      // A named record needs a non-empty name within the length limit that lies inside the index.
      if (nameLen == 0 || nameLen > c::kMaxTypeNameLength || !name)
        return "bad type name in the index";
      r.type = ResourceType::named(std::string(name->begin(), name->end()));
    } else if (kind == c::kKindNumber && nameLen == 0) {
      r.type = ResourceType::number(*index.le16(at + c::kIndexTypeNumberOff));
    } else {
      return "bad index record";
    }
    // Data must lie between the header and the index. With indexOffset 100, dataOffset 90 and
    // dataSize 20 are refused, since only 10 bytes remain. The subtraction cannot wrap, because
    // dataOffset above indexOffset fails first.
    if (e.dataOffset < c::kHeaderSize || e.dataOffset > indexOffset ||
        e.dataSize > indexOffset - e.dataOffset)
      return "resource data outside the container";
    out.push_back(std::move(e));
    at += c::kIndexRecordSize + nameLen;
  }
  // Leftover bytes after count records mean the trailer's count and the index disagree.
  if (at != index.size()) return "index size does not match";
  return "";
}

// The CRC-32 of n bytes of the file from off, read in pieces; nullopt when they cannot be read.
std::optional<uint32_t> fileChecksum(int fd, uint64_t off, uint64_t n) {
  // Reads at most 1 MiB at a time, so the whole container never has to be in memory.
  std::vector<uint8_t> piece(std::min<uint64_t>(n, uint64_t{1} << 20));
  uint32_t crc = 0xFFFFFFFFu;
  for (uint64_t done = 0; done < n;) {
    const size_t part = static_cast<size_t>(std::min<uint64_t>(piece.size(), n - done));
    if (!readAt(fd, off + done, piece.data(), part)) return std::nullopt;
    crc = crc32Update(crc, std::span<const uint8_t>(piece.data(), part));
    done += part;
  }
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace

ResourceStore ResourceStore::open(const std::string& path, uint32_t keepInFileFrom) {
  ResourceStore store;
  // The descriptor is shared: resources left in the file keep it alive through file_, and it
  // closes when nothing holds it any more.
  auto file = std::make_shared<base::UniqueFd>(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  const int fd = file->get();
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    return failure(StoreStatus::kCannotOpen, "cannot open " + path);
  const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  store.imageSize_ = fileSize;

  uint8_t trailer[c::kTrailerSize];
  const bool trailerFound = fileSize >= c::kTrailerSize &&
                            readAt(fd, fileSize - c::kTrailerSize, trailer, sizeof trailer) &&
                            std::memcmp(trailer, c::kTrailerMagic, sizeof c::kTrailerMagic) == 0;
  // A file without a trailer is a valid, empty store. The exception is a container header sitting
  // exactly where the program content ends, which is reported as truncated.
  if (!trailerFound) {
    // No container at the end. If one starts right after the program's content, it was cut off.
    const auto elfEnd = elfContentEnd(fd, fileSize);
    if (elfEnd && *elfEnd < fileSize && hasHeaderAt(fd, *elfEnd, fileSize))
      return failure(StoreStatus::kTruncated,
                     "the resource container of " + path + " is truncated");
    return store;
  }

  const base::ByteView t(trailer, sizeof trailer);
  const uint32_t version = *t.le32(c::kTrailerVersionOff);
  const uint32_t count = *t.le32(c::kTrailerCountOff);
  const uint32_t indexOffset = *t.le32(c::kTrailerIndexOffsetOff);
  const uint32_t containerSize = *t.le32(c::kTrailerContainerSizeOff);
  const uint32_t checksum = *t.le32(c::kTrailerChecksumOff);
  if (version != c::kVersion)
    return failure(
        StoreStatus::kDamaged,
        base::format("unknown resource container version %u in %s", version, path.c_str()));
  // The container must fit in front of the trailer and the index inside the container. This is
  // checked before start is computed, so that subtraction cannot wrap.
  if (containerSize > fileSize - c::kTrailerSize || containerSize < c::kHeaderSize ||
      indexOffset < c::kHeaderSize || indexOffset > containerSize)
    return failure(StoreStatus::kDamaged,
                   "the resource container of " + path + " has inconsistent sizes");
  const uint64_t start = fileSize - c::kTrailerSize - containerSize;
  uint8_t magic[sizeof c::kHeaderMagic];
  // The checksum covers the whole container before the index is trusted. The header magic is
  // compared separately so that a lost beginning is reported as truncation rather than damage.
  const std::optional<uint32_t> crc = fileChecksum(fd, start, containerSize);
  if (!crc || !readAt(fd, start, magic, sizeof magic))
    return failure(StoreStatus::kCannotOpen, "cannot read " + path);
  if (std::memcmp(magic, c::kHeaderMagic, sizeof c::kHeaderMagic) != 0)
    return failure(StoreStatus::kTruncated,
                   "the resource container of " + path + " has lost its beginning");
  if (*crc != checksum)
    return failure(StoreStatus::kDamaged,
                   "the resource container of " + path + " fails its checksum");
  std::vector<uint8_t> index(containerSize - indexOffset);
  if (!readAt(fd, start + indexOffset, index.data(), index.size()))
    return failure(StoreStatus::kCannotOpen, "cannot read " + path);
  std::vector<IndexEntry> entries;
  const std::string error =
      parseIndex(base::ByteView(index.data(), index.size()), indexOffset, count, entries);
  if (!error.empty())
    return failure(StoreStatus::kDamaged, "the resource container of " + path + ": " + error);
  for (IndexEntry& e : entries) {
    Resource& r = e.resource;
    const uint64_t at = start + e.dataOffset;
    // Resources of at least keepInFileFrom bytes stay in the file and only record their offset and
    // size; smaller ones are loaded now. With a threshold of 4096, a 10,000-byte resource stays in
    // the file and a 100-byte one is read.
    if (e.dataSize >= keepInFileFrom) {
      r.inFile = Resource::InFile{at, e.dataSize};
      store.file_ = file;
    } else {
      r.data.resize(e.dataSize);
      if (!readAt(fd, at, r.data.data(), r.data.size()))
        return failure(StoreStatus::kCannotOpen, "cannot read " + path);
    }
    store.resources_.push_back(std::move(r));
  }
  // Sorting lets find, types and names rely on grouped types and on ascending ids and languages.
  std::sort(store.resources_.begin(), store.resources_.end(), lessResource);
  // From here on, imageSize_ is the length of the file in front of the container. This is the
  // prefix that end copies.
  store.imageSize_ = start;
  return store;
}

// out must have room for the resource's size. In-memory data is copied, and in-file data is read
// through the shared descriptor; false means that read failed.
bool ResourceStore::read(const Resource& r, uint8_t* out) const {
  if (!r.inFile) {
    if (!r.data.empty()) std::memcpy(out, r.data.data(), r.data.size());
    return true;
  }
  return file_ && readAt(file_->get(), r.inFile->offset, out, r.inFile->size);
}

ResourceStore ResourceStore::failure(StoreStatus status, std::string message) {
  ResourceStore store;
  store.status_ = status;
  store.message_ = std::move(message);
  return store;
}

const Resource* ResourceStore::find(const ResourceType& type, uint16_t id) const {
  // Prefers the neutral language, then the lowest language number present for that type and id.
  if (const Resource* r = find(type, id, kLanguageNeutral)) return r;
  for (const Resource& r : resources_)
    if (r.type == type && r.id == id) return &r;  // sorted: the lowest language comes first
  return nullptr;
}

const Resource* ResourceStore::find(const ResourceType& type, uint16_t id,
                                    uint16_t language) const {
  for (const Resource& r : resources_)
    if (r.type == type && r.id == id && r.language == language) return &r;
  return nullptr;
}

std::vector<ResourceType> ResourceStore::types() const {
  std::vector<ResourceType> out;
  for (const Resource& r : resources_)
    if (out.empty() || !(out.back() == r.type)) out.push_back(r.type);
  return out;
}

std::vector<uint16_t> ResourceStore::names(const ResourceType& type) const {
  std::vector<uint16_t> out;
  for (const Resource& r : resources_)
    if (r.type == type && (out.empty() || out.back() != r.id)) out.push_back(r.id);
  return out;
}

// ---- Writing --------------------------------------------------------------------------------

ResourceUpdate ResourceUpdate::begin(const std::string& path, bool deleteExisting) {
  ResourceUpdate u;
  u.path_ = path;
  u.store_ = ResourceStore::open(path);
  u.status_ = u.store_.status();
  u.message_ = u.store_.message();
  // Clearing keeps imageSize_, so the program content is still copied and only the resources are
  // dropped.
  if (u.ok() && deleteExisting) u.store_.resources_.clear();
  return u;
}

bool ResourceUpdate::update(const ResourceType& type, uint16_t id, uint16_t language,
                            std::span<const uint8_t> data) {
  if (!ok()) return false;
  if (type.isNamed() && type.name().size() > c::kMaxTypeNameLength) return false;
  auto& list = store_.resources_;
  auto it = std::find_if(list.begin(), list.end(), [&](const Resource& r) {
    return r.type == type && r.id == id && r.language == language;
  });
  // Empty data deletes a matching entry, and succeeds whether or not one existed.
  if (data.empty()) {
    if (it != list.end()) list.erase(it);
    return true;
  }
  if (it == list.end()) {
    Resource r;
    r.type = type;
    r.id = id;
    r.language = language;
    // upper_bound keeps the list sorted with a single insertion. Type, id and language make up the
    // whole key, so no equal entry exists at this point.
    it = list.insert(std::upper_bound(list.begin(), list.end(), r, lessResource), std::move(r));
  }
  it->data.assign(data.begin(), data.end());
  return true;
}

namespace {

// Copies the first `n` bytes of one descriptor to another.
bool copyPrefix(int from, int to, uint64_t n) {
  std::vector<uint8_t> chunk(1 << 16);
  for (uint64_t done = 0; done < n;) {
    const size_t part = static_cast<size_t>(std::min<uint64_t>(chunk.size(), n - done));
    if (!readAt(from, done, chunk.data(), part) || !base::writeAll(to, chunk.data(), part))
      return false;
    done += part;
  }
  return true;
}

// The file a path names, with symbolic links resolved, so that a link keeps pointing at the
// updated file.
std::string resolvedPath(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) != nullptr) return buf;
  return path;
}

}  // namespace

StoreStatus ResourceUpdate::end(bool discard) {
  if (!ok()) return status_;
  status_ = StoreStatus::kNotStarted;  // an update ends once
  if (discard) return StoreStatus::kOk;

  uint64_t limit = 0;
  // This is a rough upper bound: each resource's data, one record and 256 name bytes. Keeping it
  // under half of UINT32_MAX leaves room for the container's 32-bit offsets and sizes.
  for (const Resource& r : store_.resources_) limit += r.data.size() + c::kIndexRecordSize + 256;
  if (limit > UINT32_MAX / 2) {
    message_ = "resources too large for the container";
    return status_ = StoreStatus::kWriteFailed;
  }

  // Writing goes to the resolved file, so the rename replaces the file itself and a symbolic link
  // to it keeps its target.
  const std::string target = resolvedPath(path_);
  base::UniqueFd src(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (src.get() < 0 || ::fstat(src.get(), &st) != 0 ||
      static_cast<uint64_t>(st.st_size) < store_.imageSize_) {
    message_ = "cannot read " + target;
    return status_ = StoreStatus::kWriteFailed;
  }
  // The temporary file sits beside the target, so rename stays within one file system. Exclusive
  // creation refuses a name that already exists.
  const std::string temp = target + "." + base::newGuidString() + ".new";
  base::UniqueFd out(base::createExclusiveFile(temp));
  if (out.get() < 0) {
    message_ = "cannot create " + temp;
    return status_ = StoreStatus::kWriteFailed;
  }
  const std::vector<uint8_t> box = encodeContainer(store_.resources_);
  // The order matters: the program prefix, then the new container, then the source's mode bits,
  // then fsync so the bytes are on disk before rename makes them visible.
  const bool written = copyPrefix(src.get(), out.get(), store_.imageSize_) &&
                       base::writeAll(out.get(), box.data(), box.size()) &&
                       ::fchmod(out.get(), st.st_mode & 07777) == 0 && ::fsync(out.get()) == 0;
  // The file is closed before rename. On any failure the temporary file is removed and the target
  // keeps its old content.
  out.reset();
  if (!written || ::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    message_ = "cannot write " + target;
    return status_ = StoreStatus::kWriteFailed;
  }
  return StoreStatus::kOk;
}

}  // namespace sys
