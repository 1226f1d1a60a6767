/*
 * Loads the trusted public keys and the signature policy from a folder whose whole path must
 * belong to root or the current user and not be writable by others. readTrustedKeys resolves the
 * path with realpath, then openFolder walks it from "/" one component at a time with openat and
 * O_NOFOLLOW, checking each folder with folderDoubt before going down. From the resulting
 * descriptor it lists the entries, notes the policy file and reads each ".pem" name, in sorted
 * order, through readKeyFile, which applies the same owner and write checks to the file. Every
 * outcome lands in the returned TrustedKeys state, reason and skipped list.
 */
#include "trust/trusted_keys.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/file_io.h"
#include "base/strings.h"

#ifndef TARNWICK_TRUSTED_KEYS_DIR
#define TARNWICK_TRUSTED_KEYS_DIR "/etc/tarnwick/trusted-keys"
#endif

namespace trust {

namespace {

constexpr off_t kMaxKeyFileSize = 64 * 1024;
// Only the first 256 names in sorted order are read; the rest are listed as skipped.
constexpr size_t kMaxKeyFiles = 256;

bool ownerTrusted(const struct stat& st) {
  // The effective user counts as well as root, so a run without privileges can use a folder of its
  // own.
  return st.st_uid == 0 || st.st_uid == ::geteuid();
}

bool writableByOthers(const struct stat& st) {
  // Only group and other write bits matter; the owner may write.
  return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Why a folder on the way to the keys (or the keys folder itself) cannot be trusted; "" when it
// can. A folder that others may write but whose sticky bit keeps them from renaming what they do
// not own (/tmp) is fine on the way, never as the keys folder.
std::string folderDoubt(const struct stat& st, const std::string& path, bool keysFolder) {
  if (!ownerTrusted(st))
    return base::format("%s belongs to user %u, not to root", path.c_str(),
                        static_cast<unsigned>(st.st_uid));
  // Example: /tmp with mode 1777 is writable by others but sticky, so it passes on the way and
  // fails as the keys folder.
  if (writableByOthers(st) && (keysFolder || (st.st_mode & S_ISVTX) == 0))
    return path + " can be written by others than its owner";
  return "";
}

TrustedKeys untrusted(TrustedKeys keys, std::string reason) {
  keys.state = TrustedKeys::State::kUntrusted;
  keys.reason = std::move(reason);
  return keys;
}

// Opens the folder component by component from "/", without following links, and checks each.
// Returns the folder's descriptor, or -1 with the state and reason set.
int openFolder(const std::string& resolved, TrustedKeys& keys) {
  std::vector<std::string> parts = base::split(resolved, '/');
  // Empty parts from the leading slash are dropped: "/etc/k" gives "etc" and "k".
  parts.erase(std::remove(parts.begin(), parts.end(), std::string()), parts.end());
  // Folders only walked through need O_PATH; the keys folder itself, here "/" when there are no
  // parts, is opened O_RDONLY so it can be listed.
  int current = ::open("/", (parts.empty() ? O_RDONLY : O_PATH) | O_DIRECTORY | O_CLOEXEC);
  std::string path = "/";
  // Iteration i checks the folder already opened at path; a path of two parts runs three
  // iterations, the last one checking the keys folder and returning it.
  for (size_t i = 0;; ++i) {
    const bool last = i == parts.size();
    struct stat st {};
    if (current < 0 || ::fstat(current, &st) != 0) {
      if (current >= 0) ::close(current);
      keys = untrusted(std::move(keys), path + " cannot be read");
      return -1;
    }
    const std::string doubt = folderDoubt(st, path, last);
    if (!doubt.empty()) {
      ::close(current);
      keys = untrusted(std::move(keys), doubt);
      return -1;
    }
    if (last) return current;
    path = (path == "/" ? "/" : path + "/") + parts[i];
    const bool nextIsLast = i + 1 == parts.size();
    const int flags = (nextIsLast ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const int next = ::openat(current, parts[i].c_str(), flags);
    // errno is saved before close can change it.
    const int openError = errno;
    ::close(current);
    if (next < 0) {
      // A missing component means no folder, the same outcome as realpath failing with ENOENT, not
      // an untrusted one.
      if (openError == ENOENT) {
        keys.state = TrustedKeys::State::kAbsent;
      } else {
        keys = untrusted(std::move(keys),
                         path + " cannot be opened as a folder: " + std::strerror(openError));
      }
      return -1;
    }
    current = next;
  }
}

bool endsWith(const std::string& s, std::string_view suffix) {
  // The name must be longer than the suffix, so a file named just ".pem" is not taken.
  return s.size() > suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Reads one key file of the folder; "" on success, else why it was skipped.
std::string readKeyFile(int folderFd, const std::string& name, PublicKey& key) {
  base::UniqueFd fd(
      ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid())
    return errno == ELOOP ? "a symbolic link"
                          : std::string("cannot be opened: ") + std::strerror(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return "not a regular file";
  if (!ownerTrusted(st))
    return base::format("belongs to user %u, not to root", static_cast<unsigned>(st.st_uid));
  if (writableByOthers(st)) return "can be written by others than its owner";
  if (st.st_size > kMaxKeyFileSize) return "larger than 64 KiB";
  std::vector<uint8_t> pem(static_cast<size_t>(st.st_size));
  if (!base::readAll(fd.get(), pem.data(), pem.size())) return "cannot be read";
  std::string error;
  const std::optional<PublicKey> parsed = publicKeyFromPem(pem, &error);
  if (!parsed) return error;
  key = *parsed;
  return "";
}

}  // namespace

std::string trustedKeysFolder() {
  // An empty value counts as unset.
  if (const char* v = ::secure_getenv(kTrustedKeysVariable); v != nullptr && *v != '\0') return v;
  return TARNWICK_TRUSTED_KEYS_DIR;
}

TrustedKeys readTrustedKeys(const std::string& folder) {
  TrustedKeys keys;
  keys.folder = folder;
  char resolved[PATH_MAX];
  // realpath resolves any links once; openFolder then walks the resolved path refusing links, so a
  // link that appears there later is refused.
  if (::realpath(folder.c_str(), resolved) == nullptr) {
    if (errno == ENOENT) return keys;  // absent
    return untrusted(std::move(keys), folder + " cannot be opened: " + std::strerror(errno));
  }
  base::UniqueFd dirFd(openFolder(resolved, keys));
  if (!dirFd.valid()) return keys;

  // fdopendir takes over its descriptor and closedir closes it, so a duplicate is listed while
  // dirFd stays open for the openat calls on the key files.
  const int listFd = ::dup(dirFd.get());
  DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
  if (dir == nullptr) {
    if (listFd >= 0) ::close(listFd);
    return untrusted(std::move(keys), folder + " cannot be listed");
  }
  std::vector<std::string> keyFiles;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    // The policy file counts by its name alone; its type and content are not checked.
    if (name == kPolicyFileName) keys.requireSignature = true;
    if (endsWith(name, kKeyFileSuffix)) keyFiles.push_back(name);
  }
  ::closedir(dir);
  // Sorting makes the order of keys and the 256-file cut independent of readdir order.
  std::sort(keyFiles.begin(), keyFiles.end());
  for (size_t i = 0; i < keyFiles.size(); ++i) {
    if (i >= kMaxKeyFiles) {
      keys.skipped.push_back(keyFiles[i] + ": more than 256 key files");
      continue;
    }
    TrustedKey k{keyFiles[i], {}};
    const std::string why = readKeyFile(dirFd.get(), keyFiles[i], k.key);
    if (why.empty()) {
      keys.keys.push_back(k);
    } else {
      keys.skipped.push_back(keyFiles[i] + ": " + why);
    }
  }
  // The state is kOk even when every key file was skipped, so requireSignature can be true with no
  // keys.
  keys.state = TrustedKeys::State::kOk;
  return keys;
}

}  // namespace trust
