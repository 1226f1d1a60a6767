/*
 * Ed25519 keys and signatures through OpenSSL's EVP interface. PEM text is read from a memory BIO
 * over the caller's bytes, and the raw 32-byte public key is taken from the parsed key. Signing
 * and verifying are one-shot EVP_DigestSign and EVP_DigestVerify calls with no digest named, as
 * Ed25519 requires. The OpenSSL error queue is cleared after each operation, so openSslReason
 * reports only the current failure. PrivateKey owns its EVP_PKEY through a void pointer, and a
 * move hands that ownership over.
 */
#include "trust/ed25519.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <climits>
#include <memory>

#include "base/strings.h"

namespace trust {

namespace {

// Deleters so that unique_ptr frees OpenSSL objects on every return path.
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Bio = std::unique_ptr<BIO, BioFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// The reason OpenSSL gives for its last failure, and an empty error queue afterwards.
std::string openSslReason() {
  const unsigned long code = ERR_peek_last_error();
  // A PEM read can fail with nothing queued, for example when the text holds no PEM block, so an
  // empty queue is reported as "no key found".
  const char* text = code != 0 ? ERR_reason_error_string(code) : "no key found";
  std::string reason = text != nullptr ? text : "unknown reason";
  ERR_clear_error();
  return reason;
}

Bio memoryBio(std::span<const uint8_t> bytes) {
  // BIO_new_mem_buf takes an int length, so a longer span gives a null BIO, and the callers then
  // report that no key was read. The BIO reads the caller's bytes, so pem must outlive it.
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return nullptr;
  return Bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

std::optional<PublicKey> rawPublicKey(EVP_PKEY* key, std::string* error) {
  // Other key types that PEM can hold, such as RSA, EC or Ed448, are refused here.
  if (EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
    *error = "not an Ed25519 key";
    return std::nullopt;
  }
  PublicKey raw{};
  // size goes in as the buffer size and comes back as the key's length, which must be exactly 32.
  size_t size = raw.size();
  if (EVP_PKEY_get_raw_public_key(key, raw.data(), &size) != 1 || size != raw.size()) {
    *error = "the public key cannot be read: " + openSslReason();
    return std::nullopt;
  }
  return raw;
}

}  // namespace

std::optional<PrivateKey> PrivateKey::fromPem(std::span<const uint8_t> pem, std::string* error) {
  Bio bio = memoryBio(pem);
  // With no pass-phrase callback given, OpenSSL's default prompts on the terminal for an encrypted
  // key.
  Pkey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key) {
    *error = "not a PEM private key (" + openSslReason() + ")";
    return std::nullopt;
  }
  const std::optional<PublicKey> pub = rawPublicKey(key.get(), error);
  if (!pub) return std::nullopt;
  // Ownership of the EVP_PKEY moves into the PrivateKey, so the local Pkey does not free it.
  return PrivateKey(key.release(), *pub);
}

PrivateKey::PrivateKey(PrivateKey&& other) noexcept : key_(other.key_), public_(other.public_) {
  // The moved-from object holds null, and EVP_PKEY_free on null does nothing, so destroying it is
  // harmless.
  other.key_ = nullptr;
}

PrivateKey& PrivateKey::operator=(PrivateKey&& other) noexcept {
  // The self-move test keeps the object from freeing the key it is about to keep.
  if (this != &other) {
    EVP_PKEY_free(static_cast<EVP_PKEY*>(key_));
    key_ = other.key_;
    public_ = other.public_;
    other.key_ = nullptr;
  }
  return *this;
}

PrivateKey::~PrivateKey() {
  EVP_PKEY_free(static_cast<EVP_PKEY*>(key_));
}

std::optional<Signature> PrivateKey::sign(std::span<const uint8_t> message) const {
  MdCtx ctx(EVP_MD_CTX_new());
  Signature signature{};
  size_t size = signature.size();
  const bool ok =
      ctx &&
      EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_)) == 1 &&
      EVP_DigestSign(ctx.get(), signature.data(), &size, message.data(), message.size()) == 1 &&
      size == signature.size();
  // Cleared on success too, so a later openSslReason does not report this call's errors.
  ERR_clear_error();
  if (!ok) return std::nullopt;
  return signature;
}

std::optional<PublicKey> publicKeyFromPem(std::span<const uint8_t> pem, std::string* error) {
  Bio bio = memoryBio(pem);
  Pkey key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key) {
    *error = "not a PEM public key (" + openSslReason() + ")";
    return std::nullopt;
  }
  return rawPublicKey(key.get(), error);
}

bool verifySignature(const PublicKey& key, std::span<const uint8_t> message,
                     const Signature& signature) {
  // A fresh EVP_PKEY is built from the raw 32 bytes on each call, and nothing is cached.
  Pkey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  MdCtx ctx(EVP_MD_CTX_new());
  const bool ok = pkey && ctx &&
                  EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
                  EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(),
                                   message.size()) == 1;
  ERR_clear_error();
  return ok;
}

// For example, SHA-256 bytes starting ab 01 … give "ab:01:…": 8 pairs and 7 colons, 23 characters
// in all. "?" means the digest failed.
std::string fingerprint(const PublicKey& key) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(key.data(), key.size(), digest, &size, EVP_sha256(), nullptr) != 1 || size < 8)
    return "?";
  std::string text;
  for (unsigned i = 0; i < 8; ++i) text += base::format(i == 0 ? "%02x" : ":%02x", digest[i]);
  return text;
}

}  // namespace trust
