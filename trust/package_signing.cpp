/*
 * Writes and removes the signature resource inside a package file, and loads the private key that
 * signs. signPackageFile opens the store, signs its canonical bytes and hands the encoded
 * signature to replaceSignatures, which clears the existing signature resources and adds the new
 * one in one update session. dropStaleSignature calls the same helper with empty bytes to strip a
 * signature that is malformed or no longer verifies.
 */
#include "trust/package_signing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/file_io.h"
#include "sys/resource_store.h"
#include "trust/package_signature.h"

namespace trust {

namespace {

constexpr off_t kMaxKeyFileSize = 64 * 1024;

// Replaces every signature resource of the file by `bytes` (none when empty).
bool replaceSignatures(const std::string& path, const sys::ResourceStore& store,
                       std::span<const uint8_t> bytes) {
  // deleteExisting=false keeps all other resources; once ok turns false, every later update call
  // and end are skipped.
  sys::ResourceUpdate update = sys::ResourceUpdate::begin(path, /*deleteExisting=*/false);
  bool ok = update.ok();
  for (const sys::Resource& r : store.resources())
    if (ok && r.type == signatureType()) ok = update.update(r.type, r.id, r.language, {});
  if (ok && !bytes.empty())
    ok = update.update(signatureType(), kSignatureId, sys::kLanguageNeutral, bytes);
  return ok && update.end(/*discard=*/false) == sys::StoreStatus::kOk;
}

}  // namespace

std::optional<PrivateKey> readPrivateKeyFile(const std::string& path, std::string* error) {
  // Not waiting on a FIFO, not taking a terminal as the key.
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat st {};
  // Type and size are taken from the open descriptor, so they describe the file that is then read.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxKeyFileSize) {
    *error = path + " is not a key file (a regular file of at most 64 KiB)";
    return std::nullopt;
  }
  std::vector<uint8_t> pem(static_cast<size_t>(st.st_size));
  if (!base::readAll(fd.get(), pem.data(), pem.size())) {
    *error = "cannot read " + path;
    return std::nullopt;
  }
  std::string why;
  std::optional<PrivateKey> key = PrivateKey::fromPem(pem, &why);
  // The PEM text is overwritten whether parsing succeeded or not, before the vector is freed.
  std::fill(pem.begin(), pem.end(), 0);
  if (!key) *error = path + ": " + why;
  return key;
}

bool signPackageFile(const std::string& path, const PrivateKey& key, std::string* error) {
  const sys::ResourceStore store = sys::ResourceStore::open(path);
  if (!store.ok()) {
    *error = store.message();
    return false;
  }
  const std::optional<Signature> signature = key.sign(canonicalPackageBytes(store));
  if (!signature) {
    *error = "the key cannot sign";
    return false;
  }
  if (!replaceSignatures(path, store, encodeSignature({key.publicKey(), *signature}))) {
    *error = "cannot write the signature into " + path;
    return false;
  }
  return true;
}

std::optional<PublicKey> dropStaleSignature(const std::string& path, std::string* error) {
  const sys::ResourceStore store = sys::ResourceStore::open(path);
  // A store that cannot be opened counts as nothing to drop, and *error is left unchanged.
  if (!store.ok()) return std::nullopt;
  const StoredSignature stored = storedSignature(store);
  if (stored.state == SignatureState::kNone) return std::nullopt;
  // A well-formed signature that still verifies is kept; a malformed one is removed without any
  // check.
  if (stored.state == SignatureState::kPresent && signatureMatches(store, stored.signature))
    return std::nullopt;
  if (!replaceSignatures(path, store, {})) {
    *error = "cannot remove the outdated signature from " + path;
    return std::nullopt;
  }
  // No signer could be decoded from a malformed signature, so a default-constructed PublicKey is
  // answered for it.
  return stored.state == SignatureState::kPresent ? stored.signature.signer : PublicKey{};
}

}  // namespace trust
