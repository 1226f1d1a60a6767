// Ed25519 keys and signatures through OpenSSL: reading PEM keys, signing and verifying.
// Nothing here touches files; callers hand in the bytes they read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace trust {

inline constexpr size_t kPublicKeySize = 32;
inline constexpr size_t kSignatureSize = 64;

using PublicKey = std::array<uint8_t, kPublicKeySize>;
using Signature = std::array<uint8_t, kSignatureSize>;

// A private key read from PEM text (an encrypted key asks for its pass phrase on the terminal).
class PrivateKey {
 public:
  // nullopt with *error when the text is not a PEM Ed25519 private key.
  static std::optional<PrivateKey> fromPem(std::span<const uint8_t> pem, std::string* error);
  PrivateKey(PrivateKey&& other) noexcept;
  PrivateKey& operator=(PrivateKey&& other) noexcept;
  PrivateKey(const PrivateKey&) = delete;
  PrivateKey& operator=(const PrivateKey&) = delete;
  ~PrivateKey();

  const PublicKey& publicKey() const { return public_; }
  // The signature of the message; nullopt when OpenSSL refuses.
  std::optional<Signature> sign(std::span<const uint8_t> message) const;

 private:
  PrivateKey(void* key, const PublicKey& pub) : key_(key), public_(pub) {}
  void* key_ = nullptr;  // EVP_PKEY
  PublicKey public_{};
};

// The raw key of a PEM public key ("BEGIN PUBLIC KEY"); nullopt with *error when the text is not
// an Ed25519 public key.
std::optional<PublicKey> publicKeyFromPem(std::span<const uint8_t> pem, std::string* error);

// True when the signature is the key's signature of the message.
bool verifySignature(const PublicKey& key, std::span<const uint8_t> message,
                     const Signature& signature);

// The key's fingerprint as people compare it: the first 8 bytes of the SHA-256 of the raw key,
// in hex pairs joined by ":".
std::string fingerprint(const PublicKey& key);

}  // namespace trust
